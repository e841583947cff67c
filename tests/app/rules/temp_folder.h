// A fresh folder for one test and environment variables set for its length:
// the helpers the support tests use, under the names the app tests use.
#pragma once

#include "support/process_test_support.h"

namespace velmora::testing {

using TempFolder = TemporaryFolder;

}  // namespace velmora::testing
