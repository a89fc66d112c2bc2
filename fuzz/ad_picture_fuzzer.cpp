// The bounded loader of an ad's picture, which the window runs on bytes from the ad server. Input: the
// picture file's bytes.
//
// A picture is accepted only when it decodes within the side bound; a refused one leaves no image.

#include <QImage>

#include "fuzz_support.h"
#include "miniinstaller/fmx/install_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    QImage image;
    const bool loaded = mi::LoadAddPicture(fuzz::BytesOf(AData, ASize), image);
    if (!loaded) {
        FUZZ_CHECK(image.isNull(), QString());
        return 0;
    }
    FUZZ_CHECK(!image.isNull() && image.width() <= mi::MaxAddPictureSide &&
                   image.height() <= mi::MaxAddPictureSide,
               QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
    return 0;
}
