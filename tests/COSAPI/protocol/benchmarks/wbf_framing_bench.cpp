// Wrapping and unwrapping one 4 KiB module packet on the USB WBF codec, in
// plain and under an SM4-CBC link key, beside OpenSSL's own SM4-CBC over the
// same payload (encipher then decipher). The framing should cost little
// beyond the cipher.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "CmdProtocal_WBFKey.h"
#include "CmdSet_SModule.h"

namespace {

constexpr size_t kPayload = 4096;  // command code and data

const uint8_t kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                          0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::vector<uint8_t> payloadData() {
    std::vector<uint8_t> data(kPayload - 1);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
    return data;
}

// The device's reply to a command: the same packet with the header the
// device writes; the codec reads a reply exactly as it reads a command.
void wrapUnwrap(benchmark::State& state, bool enciphered) {
    CmdCryptParam crypt;
    crypt.setSymmKey(CMDCRYPT_ALG_SM4, CMDCRYPT_MODE_CBC, kKey, sizeof(kKey), kIv, sizeof(kIv));
    const CmdCryptParam* key = enciphered ? &crypt : nullptr;
    CmdProtocal_WBFKey codec;
    ProtocalParam_WBFKey param;
    const std::vector<uint8_t> data = payloadData();
    CmdSet_SModule out;
    out.compose(0x55, data.data(), data.size());
    CmdSet_SModule in;
    in.resetInData();
    std::vector<uint8_t> frame(8192);

    for (auto _ : state) {
        size_t n = frame.size();
        if (codec.wrapCmd(key, &param, &out, frame.data(), &n) != COSRet::OK) state.SkipWithError("wrap");
        in.inLen = CmdSet::REPLY_BUFFER_SIZE;
        if (codec.unwrapCmd(key, &param, frame.data(), n, &in) != COSRet::OK) state.SkipWithError("unwrap");
        benchmark::DoNotOptimize(in.status);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload));
}

void BM_ModulePacketPlain(benchmark::State& state) { wrapUnwrap(state, false); }
void BM_ModulePacketSm4(benchmark::State& state) { wrapUnwrap(state, true); }

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

void BM_OpenSslSm4CbcOnly(benchmark::State& state) {
    std::vector<uint8_t> plain = payloadData();
    plain.insert(plain.begin(), 0x55);
    std::vector<uint8_t> cipher(kPayload + 16);
    std::vector<uint8_t> back(kPayload + 16);
    for (auto _ : state) {
        std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
        int n = 0;
        int tail = 0;
        EVP_EncryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, kKey, kIv);
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &n, plain.data(), static_cast<int>(plain.size()));
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n, &tail);
        const int cipherLen = n + tail;
        ctx.reset(EVP_CIPHER_CTX_new());
        EVP_DecryptInit_ex(ctx.get(), EVP_sm4_cbc(), nullptr, kKey, kIv);
        EVP_DecryptUpdate(ctx.get(), back.data(), &n, cipher.data(), cipherLen);
        EVP_DecryptFinal_ex(ctx.get(), back.data() + n, &tail);
        benchmark::DoNotOptimize(back.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kPayload));
}

BENCHMARK(BM_ModulePacketPlain);
BENCHMARK(BM_ModulePacketSm4);
BENCHMARK(BM_OpenSslSm4CbcOnly);

}  // namespace
