// The readers of the variadic slots take the arguments in the order and
// types the facade passes them.
#include <gtest/gtest.h>

#include <cstdarg>

#include "DevAPI.h"
#include "DevAPIArgs.h"

namespace devclass {
namespace {

// Does nothing. It exists only so the progress slot carries a real function pointer, which each
// reader must hand back unchanged.
void progress(void*, size_t) {}

// A device class that only records what its variadic slots read.
class Recorder : public DevAPI {
public:
    // These two answer OK without touching their arguments, so only the four variadic overrides
    // below matter to the test.
    COSRet getSupportedDevInfo(uint32_t*) override { return COSRet::OK; }
    COSRet getDeviceInfo(void*, void*, uint32_t, _COSAPI_DevInfo*) override { return COSRet::OK; }

    // va_start names ctx, the last named parameter, so the reader's first va_arg is the image. The
    // reader gets a pointer to the va_list and consumes arguments from it in place.
    COSRet downloadCOS(void*, void* ctx, ...) override {
        va_list ap;
        va_start(ap, ctx);
        download = DevAPIArgs_Download::read(&ap);
        va_end(ap);
        return COSRet::OK;
    }
    COSRet updateCOS(void*, void* ctx, ...) override {
        va_list ap;
        va_start(ap, ctx);
        update = DevAPIArgs_Update::read(&ap);
        va_end(ap);
        return COSRet::OK;
    }
    COSRet toLoader(void*, void* ctx, ...) override {
        va_list ap;
        va_start(ap, ctx);
        toLoaderArgs = DevAPIArgs_ToLoader::read(&ap);
        va_end(ap);
        return COSRet::OK;
    }
    // Here the last named parameter is kind, so the pass-through arguments begin after it. The
    // command set itself is not recorded.
    COSRet sendCommandEx(void*, void*, _COSAPI_CMDSET_TYPE kind, ...) override {
        va_list ap;
        va_start(ap, kind);
        passThrough = DevAPIArgs_PassThrough::read(&ap);
        va_end(ap);
        return COSRet::OK;
    }

    // Each field holds what the last call of its slot read. Value-initialisation makes a slot that
    // was never called compare as zero.
    DevAPIArgs_Download download{};
    DevAPIArgs_Update update{};
    DevAPIArgs_ToLoader toLoaderArgs{};
    DevAPIArgs_PassThrough passThrough{};
};

TEST(DevAPIArgs, ReadInTheFacadesOrder) {
    Recorder r;
    DevAPI& dev = r;
    const uint8_t image[4] = {};
    int argument = 0;
    // Where size_t is 64 bits, this length needs more than 32 bits. A reader that took it as a
    // 32-bit int would lose the high bits and fail the equality below.
    const size_t length = 0x123456789;
    COSAPI_ProgressCallback cb = progress;

    // The void* cast passes the argument with exactly the pointer type the reader takes with
    // va_arg.
    dev.downloadCOS(nullptr, nullptr, image, length, cb, static_cast<void*>(&argument));
    EXPECT_EQ(r.download.image, image);
    EXPECT_EQ(r.download.length, length);
    EXPECT_EQ(r.download.progress, cb);
    EXPECT_EQ(r.download.progressArgument, &argument);

    // The trailing int 1 is read as the marker, which must come back as FACADE_MARKER.
    dev.updateCOS(nullptr, nullptr, image, length, cb, static_cast<void*>(&argument), 1);
    EXPECT_EQ(r.update.download.image, image);
    EXPECT_EQ(r.update.download.length, length);
    EXPECT_EQ(r.update.download.progressArgument, &argument);
    EXPECT_EQ(r.update.marker, DevAPIArgs_Update::FACADE_MARKER);

    // The braces fix both words as uint32_t. The final 3 is read as the kind and must come back as
    // KIND_SECOND_FORM.
    dev.toLoader(nullptr, nullptr, uint32_t{0xFFFFFFFF}, uint32_t{7}, 3);
    EXPECT_EQ(r.toLoaderArgs.word1, 0xFFFFFFFFu);
    EXPECT_EQ(r.toLoaderArgs.word2, 7u);
    EXPECT_EQ(r.toLoaderArgs.kind, DevAPIArgs_ToLoader::KIND_SECOND_FORM);

    uint8_t out[2];
    size_t outLength = 2;
    // size_t{4} keeps the length the same type as the reader's va_arg; a plain 4 would be passed
    // as int.
    dev.sendCommandEx(nullptr, nullptr, 2, image, size_t{4}, out, &outLength);
    EXPECT_EQ(r.passThrough.command, image);
    EXPECT_EQ(r.passThrough.commandLength, 4u);
    EXPECT_EQ(r.passThrough.out, out);
    EXPECT_EQ(r.passThrough.outLength, &outLength);
}

}  // namespace
}  // namespace devclass
