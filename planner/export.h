#pragma once

// Symbols of the Kestrava plug-in that hosts may use.
#define KESTRAVA_API __attribute__((visibility("default")))
