// The main of the GoogleTest binaries. It ends as the program does: the capture, OCR and other
// process-long threads some tests start are still running, and must not meet destroyed statics.

#include <gmock/gmock.h>

#include "os/process_end.h"

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  talvoro::os::end_process(RUN_ALL_TESTS());
}
