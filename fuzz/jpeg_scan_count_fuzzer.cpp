// The JPEG scan counter held against the decoder (libjpeg, which Qt's JPEG reader runs): the counter may
// never count fewer scans than the decoder reads, or a picture of many scans passes the cost bound unseen.
// Input: the picture file's bytes.
//
// Only what the program would decode is decoded: a picture within the side and cost bounds by the
// counter's own count. The decoder stops (and the check fails) as soon as it starts more scans than
// were counted, so no input decodes for long.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "fuzz_support.h"
#include "miniinstaller/fmx/install_support.h"

namespace {

struct TDecoder {
    jpeg_decompress_struct Info{};
    jpeg_error_mgr Error{};
    jpeg_progress_mgr Progress{};
    std::jmp_buf Jump{};
    int Counted = 0;
};

[[noreturn]] void ErrorExit(j_common_ptr AInfo) {
    std::longjmp(reinterpret_cast<TDecoder*>(AInfo->client_data)->Jump, 1);
}

void NoMessage(j_common_ptr) {}

void CheckScans(j_common_ptr AInfo) {
    const TDecoder& decoder = *reinterpret_cast<TDecoder*>(AInfo->client_data);
    FUZZ_CHECK(decoder.Info.input_scan_number <= decoder.Counted,
               QStringLiteral("the decoder reads scan %1, %2 counted")
                   .arg(decoder.Info.input_scan_number)
                   .arg(decoder.Counted));
}

// Decodes as Qt's JPEG reader does (header, start, every scanline, finish); the scans it read.
int DecodedScans(TDecoder& ADecoder, const uint8_t* AData, size_t ASize) {
    jpeg_decompress_struct& info = ADecoder.Info;
    info.err = jpeg_std_error(&ADecoder.Error);
    ADecoder.Error.error_exit = ErrorExit;
    ADecoder.Error.output_message = NoMessage;
    info.client_data = &ADecoder;
    jpeg_create_decompress(&info);
    ADecoder.Progress.progress_monitor = CheckScans;
    info.progress = &ADecoder.Progress;
    std::vector<JSAMPLE> row; // outside the jump's reach: its memory is freed after an error too
    if (setjmp(ADecoder.Jump) == 0) {
        jpeg_mem_src(&info, AData, static_cast<unsigned long>(ASize));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.image_width <= mi::MaxAddPictureSide &&
            info.image_height <= mi::MaxAddPictureSide &&
            qint64(info.image_width) * info.image_height * std::max(ADecoder.Counted, 1) <=
                mi::MaxAddPictureCost) {
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            row.resize(size_t(info.output_width) * size_t(info.output_components));
            JSAMPROW rows[] = {row.data()};
            while (info.output_scanline < info.output_height)
                jpeg_read_scanlines(&info, rows, 1);
            jpeg_finish_decompress(&info);
        }
    }
    const int scans = info.input_scan_number;
    jpeg_destroy_decompress(&info);
    return scans;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::QuietDebugOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    TDecoder decoder;
    decoder.Counted = mi::JpegScanCount(fuzz::BytesOf(AData, ASize));
    const int scans = DecodedScans(decoder, AData, ASize);
    FUZZ_CHECK(scans <= decoder.Counted, QStringLiteral("%1 scans decoded, %2 counted").arg(scans).arg(decoder.Counted));
    return 0;
}
