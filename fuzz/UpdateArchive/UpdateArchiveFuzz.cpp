// Update archives from the web: the entry checks over any bytes (gzip, tar
// headers, names, link targets), read from memory the way they are read
// from disk.
#include "FuzzSupport.h"

#include "Services/Update/UpdateArchive.h"

using namespace mirvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray archive = fuzz::bytes(data, size);
    const UpdateArchive::Checked checked
        = UpdateArchive::check(QByteArrayView(archive), {QStringLiteral("mirvane"), QStringLiteral("mirvane")});
    if (checked && !checked->isEmpty() && !checked->endsWith(u'/'))
        std::abort(); // the tree's folder is "" or "<name>/"
    return 0;
}
