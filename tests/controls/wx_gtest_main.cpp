// The main of every test executable that needs a running wxWidgets application.
#include "controls/wx_test_app.h"

int main(int argc, char** argv) {
    return velmora::testing::run_wx_gtests(argc, argv);
}
