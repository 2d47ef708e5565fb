#pragma once

// Stand-in sibling planner plug-in: registers the drivers "Dovetail" and "Quillon".

#define KESTRAVA_SIBLINGS_API extern "C" __attribute__((visibility("default")))

/// Registers the driver "Dovetail" once; later calls leave the registry untouched.
KESTRAVA_SIBLINGS_API void Register_Dovetail();
/// Registers the driver "Quillon" once; later calls leave the registry untouched.
KESTRAVA_SIBLINGS_API void Register_Quillon();
