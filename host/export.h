#pragma once

// Symbols of the host library that plug-ins and host programs may use.
#if defined(KESTRAVA_HOST_BUILD)
#define KESTRAVA_HOST_API __attribute__((visibility("default")))
#else
#define KESTRAVA_HOST_API __attribute__((visibility("default")))
#endif
