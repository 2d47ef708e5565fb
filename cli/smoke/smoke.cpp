// Loads the plug-in as a host would, registers it and prints the registered driver.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "host/planner_driver.h"

int main(int argc, char** argv) {
    const std::string self = argv[0];
    const std::string dir = self.substr(0, self.find_last_of('/') + 1);
    const std::string path = argc > 1 ? argv[1] : dir + "libkestrava.so";
    void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (plugin == nullptr) {
        std::fprintf(stderr, "kestrava-smoke: cannot load %s: %s\n", path.c_str(), dlerror());
        return 2;
    }
    auto registerKestrava = reinterpret_cast<void (*)()>(dlsym(plugin, "Register_Kestrava"));
    if (registerKestrava == nullptr) {
        std::fprintf(stderr, "kestrava-smoke: %s exports no Register_Kestrava\n", path.c_str());
        return 2;
    }
    registerKestrava();
    auto* driver = tq::cpl::msn::PlannerDriverManager::getInstance().getDriverByName("Kestrava");
    if (driver == nullptr) {
        std::fprintf(stderr, "kestrava-smoke: no driver \"Kestrava\" after registration\n");
        return 2;
    }
    std::printf("driver \"%s\": %s\n", driver->name().c_str(), driver->description().c_str());
    return 0;
}
