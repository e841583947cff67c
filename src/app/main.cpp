// Entry point of the Velmora program.
#include "support/app_logging.h"

int main() {
    velmora::setup_app_logging();
    return 0;
}
