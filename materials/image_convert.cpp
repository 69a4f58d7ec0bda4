#include "materials/image_convert.h"

#include <png.h>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <array>
#include <cassert>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <new>

#include "materials/png_stream.h"
#include "materials/tga.h"
#include "materials/tga_format.h"

namespace keelmark {
namespace {

constexpr std::array<std::uint8_t, 4> kPngSignature{0x89, 'P', 'N', 'G'};
constexpr std::array<std::uint8_t, 3> kJpegSignature{0xFF, 0xD8, 0xFF};

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> file, const std::array<std::uint8_t, N>& signature) {
    return file.size() >= N && std::equal(signature.begin(), signature.end(), file.begin());
}

// Empty when an image of that size can be converted, else why not.
std::string checkSize(std::uint64_t width, std::uint64_t height, const ConvertLimits& limits) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width > 0xFFFF || height > 0xFFFF) return "an image of " + size + " pixels does not fit a TGA header";
    if (width * height > limits.maxPixels) return "an image of " + size + " pixels is too large for a texture";
    return {};
}

// libpng and libjpeg report errors by longjmp to the setjmp in decodePngRows
// and decodeJpegRows, so those functions and everything the libraries call
// back hold only plain data: no object with a destructor may live in a frame
// that the jump leaves. The C++ side (the block, the status) is reached
// through the allocate callback, which returns before a library can jump again.

// Gives the rows' start for an image of that size, or null (with the cause
// in `message`) to stop.
using AllocateRows = std::uint8_t* (*)(void* context, std::uint32_t width, std::uint32_t height, char* message,
                                       std::size_t messageSize);

struct ConvertedOutput {
    DataBlock* block;
    const ConvertLimits* limits;
    std::uint64_t maxPixelBytes;  // what the file can describe at most
};

std::uint8_t* allocateConverted(void* context, std::uint32_t width, std::uint32_t height, char* message,
                                std::size_t messageSize) noexcept {
    auto* output = static_cast<ConvertedOutput*>(context);
    std::string refusal = checkSize(width, height, *output->limits);
    if (refusal.empty() && std::uint64_t{width} * height * tga::kConvertedBytesPerPixel > output->maxPixelBytes) {
        refusal = "the file is too short for an image of its size";
    }
    if (refusal.empty()) {
        try {
            return StartConvertedTga(*output->block, width, height);
        } catch (const std::bad_alloc&) {
            refusal = "out of memory";
        }
    }
    std::snprintf(message, messageSize, "%s", refusal.c_str());
    return nullptr;
}

// ---- PNG ----------------------------------------------------------------

// Deflate shrinks data at most about 1032 times, and a pixel takes at least
// one bit before it: a file cannot describe more output bytes than this many
// times its own size.
constexpr std::uint64_t kMaxPngExpansion = 1032 * 8 * tga::kConvertedBytesPerPixel;

struct PngInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

struct PngFailure {
    std::jmp_buf jump;
    char message[256];
    // Every row is decoded: what follows the pixel data (the chunks up to
    // IEND) may be missing or damaged.
    bool rowsComplete;
};

void readPngInput(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (length > input->size - input->position) png_error(png, "the file ends inside the image");
    std::memcpy(out, input->data + input->position, length);
    input->position += length;
}

[[noreturn]] void failPng(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

void ignorePngWarning(png_structp, png_const_charp) {}

// Every kind of PNG to 8-bit blue, green, red: palette and grey expanded,
// 16-bit samples cut to their high byte, alpha stripped.
void requestBgr24(png_structp png, png_infop info) {
    const png_byte colourType = png_get_color_type(png, info);
    const png_byte bitDepth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (bitDepth == 16) png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_bgr(png);
}

// The conversion asks for no transformation that reads an ancillary chunk
// (gamma, background, significant bits, colour space), so every ancillary
// chunk but the palette's transparency is passed over unread. Kept chunks
// would be copied into memory of their stated length first, which a damaged
// file can put at gigabytes.
void skipAncillaryChunks(png_structp png) { png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1); }

bool decodePngRows(PngInput* input, PngFailure* failure, AllocateRows allocate, void* context) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, failPng, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(failure->message, sizeof failure->message, "out of memory");
        return false;
    }
    if (setjmp(failure->jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return failure->rowsComplete;
    }
    png_set_read_fn(png, input, readPngInput);
    skipAncillaryChunks(png);
    png_read_info(png, info);
    requestBgr24(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * tga::kConvertedBytesPerPixel) {
        png_error(png, "unexpected row layout");
    }
    std::uint8_t* rows = allocate(context, width, height, failure->message, sizeof failure->message);
    if (!rows) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const std::size_t stride = std::size_t{width} * tga::kConvertedBytesPerPixel;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, rows + y * stride, nullptr);
    }
    failure->rowsComplete = true;
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

struct PngSink {
    DataBlock* png;
};

void writePngOutput(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    // Grown, then copied into at once: a block's bytes are not made one by one.
    const std::size_t at = sink->png->size();
    sink->png->resize(at + length);
    std::memcpy(sink->png->data() + at, data, length);
}

void flushPngOutput(png_structp) {}

// The signature and the header, by libpng; the pixel data and the end follow.
bool writePngHeader(png_uint_32 width, png_uint_32 height, int channels, PngSink* sink, PngFailure* failure) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, failPng, ignorePngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure->message, sizeof failure->message, "out of memory");
        return false;
    }
    if (setjmp(failure->jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, sink, writePngOutput, flushPngOutput);
    png_set_IHDR(png, info, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// ---- JPEG ---------------------------------------------------------------

struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void failJpeg(j_common_ptr jpeg) {
    auto* failure = reinterpret_cast<JpegFailure*>(jpeg->client_data);
    jpeg->err->format_message(jpeg, failure->message);
    std::longjmp(failure->jump, 1);
}

// Warnings are read through, as every decoder does, except the file ending
// before its data does: libjpeg would make up the rest of the image.
void onJpegMessage(j_common_ptr jpeg, int level) {
    if (level < 0 && jpeg->err->msg_code == JWRN_JPEG_EOF) failJpeg(jpeg);
}

// libjpeg gives CMYK as Adobe's programs store it, each ink inverted (255 no
// ink). Each colour is its inverted ink scaled by the inverted black.
constexpr std::size_t kCmykBytesPerPixel = 4;

void cmykToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t width) {
    auto scale = [](unsigned ink, unsigned black) { return static_cast<std::uint8_t>((ink * black + 127) / 255); };
    for (std::size_t x = 0; x < width; ++x, in += kCmykBytesPerPixel, out += tga::kConvertedBytesPerPixel) {
        out[0] = scale(in[2], in[3]);
        out[1] = scale(in[1], in[3]);
        out[2] = scale(in[0], in[3]);
    }
}

bool decodeJpegRows(const std::uint8_t* data, std::size_t size, JpegFailure* failure, AllocateRows allocate,
                    void* context) {
    jpeg_decompress_struct jpeg{};
    jpeg.err = jpeg_std_error(&failure->manager);
    failure->manager.error_exit = failJpeg;
    failure->manager.emit_message = onJpegMessage;
    if (setjmp(failure->jump)) {
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    jpeg.client_data = failure;  // kept by jpeg_create_decompress
    jpeg_create_decompress(&jpeg);
    jpeg_mem_src(&jpeg, data, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg, TRUE);
    const bool cmyk = jpeg.jpeg_color_space == JCS_CMYK || jpeg.jpeg_color_space == JCS_YCCK;
    jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    std::uint8_t* rows =
        allocate(context, jpeg.image_width, jpeg.image_height, failure->message, sizeof failure->message);
    if (!rows) {
        jpeg_destroy_decompress(&jpeg);
        return false;
    }
    jpeg_start_decompress(&jpeg);
    const std::size_t stride = std::size_t{jpeg.output_width} * tga::kConvertedBytesPerPixel;
    JSAMPARRAY cmykRow = cmyk ? (*jpeg.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&jpeg), JPOOL_IMAGE,
                                                          jpeg.output_width * kCmykBytesPerPixel, 1)
                              : nullptr;
    while (jpeg.output_scanline < jpeg.output_height) {
        JSAMPROW row = rows + jpeg.output_scanline * stride;
        if (!cmyk) {
            jpeg_read_scanlines(&jpeg, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&jpeg, cmykRow, 1);
        cmykToBgr(cmykRow[0], row, jpeg.output_width);
    }
    // Nothing after the last row is needed, so the rest of the file is not read.
    jpeg_destroy_decompress(&jpeg);
    return true;
}

}  // namespace

bool IsPngData(std::span<const std::uint8_t> file) { return startsWith(file, kPngSignature); }
bool IsJpegData(std::span<const std::uint8_t> file) { return startsWith(file, kJpegSignature); }

std::optional<std::string> ConvertPng(std::span<const std::uint8_t> file, DataBlock& block,
                                      const ConvertLimits& limits) {
    PngInput input{file.data(), file.size(), 0};
    PngFailure failure{};
    ConvertedOutput output{&block, &limits, std::uint64_t{file.size()} * kMaxPngExpansion};
    if (decodePngRows(&input, &failure, allocateConverted, &output)) return std::nullopt;
    block.clear();
    return std::string("the PNG image cannot be decoded: ") + failure.message;
}

Status EncodePng(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height, int channels,
                 const std::string& path, DataBlock& png, std::size_t pieceBytes) {
    assert((channels == 3 || channels == 4) && pixels.size() == std::size_t{width} * height * channels);
    png.clear();
    DataBlock header;
    header.reserve(256);  // the signature and the header chunk
    PngSink sink{&header};
    PngFailure failure{};
    if (!writePngHeader(width, height, channels, &sink, &failure)) {
        return Status::FileError(path, std::string("the PNG image cannot be made: ") + failure.message);
    }
    std::string cause;
    if (MakePngFile({pixels.data(), width, height, channels}, header, pieceBytes, png, cause)) return Status::Ok();
    return Status::FileError(path, "the PNG image cannot be made: " + cause);
}

std::optional<std::string> ConvertJpeg(std::span<const std::uint8_t> file, DataBlock& block,
                                       const ConvertLimits& limits) {
    JpegFailure failure{};
    ConvertedOutput output{&block, &limits, std::numeric_limits<std::uint64_t>::max()};
    if (decodeJpegRows(file.data(), file.size(), &failure, allocateConverted, &output)) return std::nullopt;
    block.clear();
    return std::string("the JPEG image cannot be decoded: ") + failure.message;
}

}  // namespace keelmark
