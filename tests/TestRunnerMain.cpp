// main() of a folder's test program.

#include "TestSupport/ClipboardOwner.h"
#include "TestSupport/TestMain.h"

int main(int argc, char **argv)
{
    // A clipboard test may start this program again as the clipboard's owner.
    if (auto status = mirvane::testsupport::runClipboardOwnerIfAsked(argc, argv))
        return *status;
    return mirvane::testsupport::runRegisteredTest(argc, argv);
}
