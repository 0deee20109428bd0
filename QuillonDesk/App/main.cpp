#include "QuillonDesk/App/DesktopApplication.h"

#include "platform/ml/ProcessAllocator.h"

int main(int argc, char *argv[]) {
    platform::ml::ProcessAllocator::applyModelCallSettings();
    int status = 0;
    {
        quillon::DesktopApplication application(argc, argv);
        status = application.exec();
    }
    // Every road has ended and every change is on disk.
    quillon::DesktopApplication::endProcess(status);
}
