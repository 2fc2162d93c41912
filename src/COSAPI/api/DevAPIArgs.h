#pragma once
// The own arguments of the variadic DevAPI slots, read from the argument list
// in the order the facade passes them (see DevAPI.h). A class that fills a
// variadic slot reads its arguments here and hands them to a typed method.
// The readers take the list by address, so that one reader may go on where
// another stopped:
//
//     COSRet X::toLoader(void* dev, void* ctx, ...) {
//         va_list ap;
//         va_start(ap, ctx);
//         const DevAPIArgs_ToLoader args = DevAPIArgs_ToLoader::read(&ap);
//         va_end(ap);
//         ...
//     }
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "COSAPIDef.h"

// downloadCOS: image, length, progress callback, callback argument.
struct DevAPIArgs_Download {
    const uint8_t* image;
    size_t length;
    COSAPI_ProgressCallback progress;
    void* progressArgument;

    static DevAPIArgs_Download read(va_list* ap) {
        DevAPIArgs_Download a;
        a.image = va_arg(*ap, const uint8_t*);
        a.length = va_arg(*ap, size_t);
        a.progress = va_arg(*ap, COSAPI_ProgressCallback);
        a.progressArgument = va_arg(*ap, void*);
        return a;
    }
};

// updateCOS: as downloadCOS, then the marker the facade appends (1).
struct DevAPIArgs_Update {
    static constexpr int FACADE_MARKER = 1;

    DevAPIArgs_Download download;
    int marker;

    static DevAPIArgs_Update read(va_list* ap) {
        DevAPIArgs_Update a;
        a.download = DevAPIArgs_Download::read(ap);
        a.marker = va_arg(*ap, int);
        return a;
    }
};

// toLoader: two words passed through unread, then the kind of the switch.
struct DevAPIArgs_ToLoader {
    static constexpr int KIND_FIRST_FORM = 1;
    static constexpr int KIND_SECOND_FORM = 3;

    uint32_t word1;
    uint32_t word2;
    int kind;

    static DevAPIArgs_ToLoader read(va_list* ap) {
        DevAPIArgs_ToLoader a;
        a.word1 = va_arg(*ap, uint32_t);
        a.word2 = va_arg(*ap, uint32_t);
        a.kind = va_arg(*ap, int);
        return a;
    }
};

// writeSN: the serial number's bytes and their count.
struct DevAPIArgs_WriteSN {
    const uint8_t* serial;
    size_t length;

    static DevAPIArgs_WriteSN read(va_list* ap) {
        DevAPIArgs_WriteSN a;
        a.serial = va_arg(*ap, const uint8_t*);
        a.length = va_arg(*ap, size_t);
        return a;
    }
};

// sendCommand, and sendCommandEx after its kind: command bytes, length, out
// buffer, out length (in: capacity, out: the reply's length).
struct DevAPIArgs_PassThrough {
    const uint8_t* command;
    size_t commandLength;
    uint8_t* out;
    size_t* outLength;

    static DevAPIArgs_PassThrough read(va_list* ap) {
        DevAPIArgs_PassThrough a;
        a.command = va_arg(*ap, const uint8_t*);
        a.commandLength = va_arg(*ap, size_t);
        a.out = va_arg(*ap, uint8_t*);
        a.outLength = va_arg(*ap, size_t*);
        return a;
    }
};
