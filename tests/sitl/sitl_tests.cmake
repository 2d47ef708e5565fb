# Missions flown in the autopilots' own simulators (label "sitl"). Each test plans targets,
# flies every one of their missions at once through the flight harness beside the project
# (../shared/sitl, see its README) and judges the reports: every item done, a photograph within
# 5 m of every action point, no photographs farther apart than their distance + 1 m, nothing
# alarming said, and for ArduPilot the flight time within 10 % of the route's "duration".
# Where the simulator is not built (KESTRAVA_SITL, KESTRAVA_PX4), a test is skipped with a line
# saying how to build it.

set(KESTRAVA_SITL_HARNESS "${PROJECT_SOURCE_DIR}/../shared/sitl" CACHE PATH
    "The flight harness (fly_mission.py, fly_px4.py) that the simulator tests fly through")

# kestrava_sitl_test(NAME FIRMWARE FIRST_INSTANCE TARGETS [KESTRAVA-PLAN OPTION...]): flies the
# missions of TARGETS for FIRMWARE (ardupilot or px4), one simulator instance per mission from
# FIRST_INSTANCE up. Tests run at once (ctest -j), so give each its own range of instances.
function(kestrava_sitl_test name firmware first targets)
  add_test(NAME ${name}
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sitl/fly_examples.sh ${firmware}
      $<TARGET_FILE:kestrava-plan> ${targets} ${CMAKE_CURRENT_BINARY_DIR}/sitl/${name} ${first}
      ${ARGN})
  set_tests_properties(${name} PROPERTIES
    LABELS sitl
    SKIP_RETURN_CODE 77
    TIMEOUT 1800
    ENVIRONMENT "KESTRAVA_SITL_HARNESS=${KESTRAVA_SITL_HARNESS}")
endfunction()

# The examples at speeds the simulated airframes hold: ArduCopter's quad about 10.3 m/s at its
# default lean limit, PX4's SIH quad about 9.85 m/s. Instances 10-15 and 20-25.
kestrava_sitl_test(sitl_examples_ardupilot ardupilot 10
  ${PROJECT_SOURCE_DIR}/examples/towers.geojson --max-speed 10)
kestrava_sitl_test(sitl_examples_px4 px4 20
  ${PROJECT_SOURCE_DIR}/examples/towers.geojson --max-speed 9)
# PX4's simulated sensors miss their deadlines when the machine is busy (a late photograph, a
# barometer timeout): its test runs alone.
set_tests_properties(sitl_examples_px4 PROPERTIES RUN_SERIAL TRUE)

# A line of 3 sorties (nine towers, 27 min a battery, three towers a sortie), each landing
# within its battery's budget and within 3 % of its duration; a hill 160 m high under the
# transit from tower 0 to tower 1 raises it 91 m. Instances 10-12, shared with the examples'
# test, which it waits for.
add_test(NAME sitl_sorties_ardupilot
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sitl/fly_sorties.sh $<TARGET_FILE:kestrava-plan>
    ${CMAKE_CURRENT_SOURCE_DIR}/data/sorties/towers.geojson
    ${CMAKE_CURRENT_BINARY_DIR}/sitl/sitl_sorties_ardupilot 10 3
    --hill 11.00421 48.00092 45 160 --max-speed 10 --endurance 1800 --reserve 0.1)
set_tests_properties(sitl_sorties_ardupilot PROPERTIES
  LABELS sitl
  SKIP_RETURN_CODE 77
  TIMEOUT 1800
  ENVIRONMENT "KESTRAVA_SITL_HARNESS=${KESTRAVA_SITL_HARNESS}")
set_tests_properties(sitl_examples_ardupilot sitl_sorties_ardupilot PROPERTIES
  RESOURCE_LOCK sitl_instances_10_15)

# The fence of a .plan mission (the examples against their line and heliport, launched south
# of the heliport): target 2 flown with its fence as written and with it shrunk, instances
# 40-41.
add_test(NAME sitl_fence_ardupilot
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sitl/fly_fence.sh $<TARGET_FILE:kestrava-plan>
    ${PROJECT_SOURCE_DIR}/examples/towers.geojson ${PROJECT_SOURCE_DIR}/examples/conductors.geojson
    ${PROJECT_SOURCE_DIR}/examples/no-fly.geojson ${CMAKE_CURRENT_BINARY_DIR}/sitl/sitl_fence_ardupilot
    40 2 8.628,47.412 --max-speed 10)
set_tests_properties(sitl_fence_ardupilot PROPERTIES
  LABELS sitl
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  ENVIRONMENT "KESTRAVA_SITL_HARNESS=${KESTRAVA_SITL_HARNESS}")

# The same in PX4's SIH quad (GF_ACTION 3, return), the mission made to cross an exclusion
# square instead of a shrunk fence, which PX4 refuses to fly; instances 60-63 (a flight not
# flown is flown once more). PX4's simulators keep two or three cores busy each: the PX4
# tests run alone.
add_test(NAME sitl_fence_px4
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sitl/fly_fence.sh $<TARGET_FILE:kestrava-plan>
    ${PROJECT_SOURCE_DIR}/examples/towers.geojson ${PROJECT_SOURCE_DIR}/examples/conductors.geojson
    ${PROJECT_SOURCE_DIR}/examples/no-fly.geojson ${CMAKE_CURRENT_BINARY_DIR}/sitl/sitl_fence_px4
    60 2 8.628,47.412 --firmware px4 --max-speed 9)
set_tests_properties(sitl_fence_px4 PROPERTIES
  LABELS sitl
  SKIP_RETURN_CODE 77
  TIMEOUT 900
  RUN_SERIAL TRUE
  ENVIRONMENT "KESTRAVA_SITL_HARNESS=${KESTRAVA_SITL_HARNESS}")

# A line of 2 sorties in PX4's SIH quad (the first six towers of the line, 1950 s a battery,
# 1560 s with its reserve, three towers a sortie, 9 m/s), each landing within its budget and
# within 10 % of its duration by PX4's model; instances 50-53, alone.
add_test(NAME sitl_sorties_px4
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/sitl/fly_sorties.sh $<TARGET_FILE:kestrava-plan>
    ${CMAKE_CURRENT_SOURCE_DIR}/data/sorties/towers.geojson
    ${CMAKE_CURRENT_BINARY_DIR}/sitl/sitl_sorties_px4 50 2 --firmware px4
    --where "seq >= 4" --max-speed 9 --endurance 1950)
set_tests_properties(sitl_sorties_px4 PROPERTIES
  LABELS sitl
  SKIP_RETURN_CODE 77
  TIMEOUT 1800
  RUN_SERIAL TRUE
  ENVIRONMENT "KESTRAVA_SITL_HARNESS=${KESTRAVA_SITL_HARNESS}")
