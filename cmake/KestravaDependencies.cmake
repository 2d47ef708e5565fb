find_package(GDAL CONFIG REQUIRED)

# Debian ships GeographicLib with a find module only; wrap its result in an imported target.
list(APPEND CMAKE_MODULE_PATH /usr/share/cmake/geographiclib)
find_package(GeographicLib REQUIRED)
if(NOT TARGET GeographicLib::GeographicLib)
  add_library(GeographicLib::GeographicLib INTERFACE IMPORTED)
  target_include_directories(GeographicLib::GeographicLib INTERFACE ${GeographicLib_INCLUDE_DIRS})
  target_link_libraries(GeographicLib::GeographicLib INTERFACE ${GeographicLib_LIBRARIES})
endif()

if(KESTRAVA_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KESTRAVA_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
find_package(CLI11 CONFIG REQUIRED)
# Header-only: Boost.Geometry's R-tree indexes the obstacles.
find_package(Boost 1.74 REQUIRED)
# Databases updated in place (GeoPackage) are copied through SQLite's backup API.
find_package(SQLite3 REQUIRED)
