// A process that sends a usage ping to the address it is given and ends while
// the ping is still under way, as the program does when it closes early. The
// exit test runs it many times and counts the ends that were not clean.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/telemetry_internal.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    velmora::_report_in_background(
        velmora::PingTarget{argv[1], std::chrono::milliseconds(6000)}, "1.0", "start");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
}
