/*
 * Bluetooth device entries that all answer CALL_NOT_SUPPORTED, together with a working codec for
 * the e-wallet cipher frame. The three function lists route each device type to its enumerator,
 * which hands the type's name filter from the table to the shared discovery stub. Only the
 * printer's connect supplies GATT UUIDs. The encrypt and decrypt routines build or check the
 * length-prefixed, self-padded plaintext in a FrameBuffer that is wiped when it leaves scope, and
 * call the shared AES-256-CBC helper.
 */
#include "BtEWallet.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <vector>

#include "DevTypeTable.h"
#include "alg_enc.h"

namespace {

constexpr int32_t BT_TYPE_COMMON = 0x0f;
constexpr int32_t BT_TYPE_KEYBOARD = 0x27;
constexpr int32_t BT_TYPE_PRINTER = 0x3c;

constexpr size_t CIPHER_BLOCK = 16;
constexpr size_t LENGTH_FIELD = 2;
// The largest value the 2-byte length field can hold; longer inputs are refused.
constexpr size_t LENGTH_MAX = 0xFFFF;

// The name filter of a Bluetooth type, as the device-type table holds it.
const char* nameFilterOf(int32_t type) {
    const DevTypeRow* row = DevType_FindBuiltin(type);
    // No row, or a row without names, gives the empty filter.
    return row != nullptr && row->names.count != 0 ? row->names.names[0] : "";
}

// Plaintext of a cipher frame; wiped when it goes.
class FrameBuffer {
public:
    bool allocate(size_t n) {
        try {
            // assign can throw bad_alloc; turning it into false lets the caller answer HOST_MEMORY
            // instead of raising an exception.
            m_bytes.assign(n, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    ~FrameBuffer() {
        // Wipes the plaintext on every return path.
        if (!m_bytes.empty()) OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
    }
    uint8_t* data() { return m_bytes.data(); }
    size_t size() const { return m_bytes.size(); }

private:
    std::vector<uint8_t> m_bytes;
};

}  // namespace

// The common and keyboard types share the plain connect; only the printer list uses the GATT
// connect.
const DevFuncList g_BluetoothCommon_FuncList = {BtEWallet_EnumDevice_Common_Ex, BtEWallet_Connect_Ex,
                                                BtEWallet_DisConnect_Ex, BtEWallet_SendCmd_Ex, BtEWallet_Reset_Ex};
const DevFuncList g_BluetoothKeyboard_FuncList = {BtEWallet_EnumDevice_Keyboard_Ex, BtEWallet_Connect_Ex,
                                                  BtEWallet_DisConnect_Ex, BtEWallet_SendCmd_Ex,
                                                  BtEWallet_Reset_Ex};
const DevFuncList g_BluetoothPrinter_FuncList = {BtEWallet_EnumDevice_Printer_Ex, BtEWallet_Connect_Printer_Ex,
                                                 BtEWallet_DisConnect_Ex, BtEWallet_SendCmd_Ex,
                                                 BtEWallet_Reset_Ex};

// Discovery and connections.

DevRet BtEWallet_Inner_EnumDevice_Ex(const char* nameFilter, int32_t deviceType, void* filter, char* buffer,
                                     size_t* bufferLength, size_t* count) {
    (void)nameFilter;
    (void)deviceType;
    (void)filter;
    (void)buffer;
    (void)bufferLength;
    (void)count;
    return DevRet::CALL_NOT_SUPPORTED;
}

DevRet BtEWallet_EnumDevice_Common_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    // The enumerators differ only in the type they pass and its name filter.
    return BtEWallet_Inner_EnumDevice_Ex(nameFilterOf(BT_TYPE_COMMON), BT_TYPE_COMMON, filter, buffer,
                                         bufferLength, count);
}

DevRet BtEWallet_EnumDevice_Keyboard_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    return BtEWallet_Inner_EnumDevice_Ex(nameFilterOf(BT_TYPE_KEYBOARD), BT_TYPE_KEYBOARD, filter, buffer,
                                         bufferLength, count);
}

DevRet BtEWallet_EnumDevice_Printer_Ex(void* filter, char* buffer, size_t* bufferLength, size_t* count) {
    return BtEWallet_Inner_EnumDevice_Ex(nameFilterOf(BT_TYPE_PRINTER), BT_TYPE_PRINTER, filter, buffer,
                                         bufferLength, count);
}

DevRet BtEWallet_Inner_Connect_Ex(const char* path, const _deviceContext* context, const char* serviceUuid,
                                  const char* firstCharacteristicUuid, const char* secondCharacteristicUuid,
                                  uint32_t flags, void** handleOut) {
    (void)path;
    (void)context;
    (void)serviceUuid;
    (void)firstCharacteristicUuid;
    (void)secondCharacteristicUuid;
    (void)flags;
    // The handle is cleared so that a caller never keeps an old value after the failure.
    if (handleOut != nullptr) *handleOut = nullptr;
    return DevRet::CALL_NOT_SUPPORTED;
}

DevRet BtEWallet_Connect_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    (void)path;
    (void)context;
    if (handleOut != nullptr) *handleOut = nullptr;
    return DevRet::CALL_NOT_SUPPORTED;
}

DevRet BtEWallet_Connect_Printer_Ex(const char* path, const _deviceContext* context, void** handleOut) {
    return BtEWallet_Inner_Connect_Ex(path, context, BT_PRINTER_SERVICE_UUID, BT_PRINTER_FIRST_CHARACTERISTIC_UUID,
                                      BT_PRINTER_SECOND_CHARACTERISTIC_UUID, 0, handleOut);
}

DevRet BtEWallet_DisConnect_Ex(void* handle, const _deviceContext* context) {
    (void)handle;
    (void)context;
    return DevRet::CALL_NOT_SUPPORTED;
}

DevRet BtEWallet_SendCmd_Ex(void* handle, const _deviceContext* context, const uint8_t* input, size_t inputLength,
                            uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)input;
    (void)inputLength;
    (void)output;
    (void)outputLength;
    return DevRet::CALL_NOT_SUPPORTED;
}

DevRet BtEWallet_Reset_Ex(void* handle, const _deviceContext* context, uint8_t* output, size_t* outputLength) {
    (void)handle;
    (void)context;
    (void)output;
    (void)outputLength;
    return DevRet::CALL_NOT_SUPPORTED;
}

// The e-wallet's cipher frame.

DevRet BtEWallet_Inner_SendData_Encrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv, size_t ivLength,
                                        const uint8_t* input, size_t inputLength, uint8_t* output,
                                        size_t* outputLength) {
    (void)ivLength;
    if (keyLength != BT_EWALLET_KEY_LENGTH || key == nullptr || input == nullptr || inputLength == 0 ||
        outputLength == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    // The length field cannot tell a longer block; cutting it would send
    // other data than the caller's.
    if (inputLength > LENGTH_MAX) return DevRet::ARGUMENTBAD;
    // A null output is refused rather than treated as a length query, unlike the decrypt side.
    if (output == nullptr) return DevRet::ARGUMENTBAD;

    // Padding brings the length field plus the data to a whole block. For example, 5 bytes give
    // (16 - 7 % 16) % 16 = 9, a 16-byte frame; 30 bytes give 0 padding and a 32-byte frame.
    const size_t padding = (CIPHER_BLOCK - (inputLength + LENGTH_FIELD) % CIPHER_BLOCK) % CIPHER_BLOCK;
    const size_t frameLength = LENGTH_FIELD + inputLength + padding;
    // The needed length is reported before any allocation or write.
    if (*outputLength < frameLength) {
        *outputLength = frameLength;
        return DevRet::BUFFER_TOO_SMALL;
    }
    FrameBuffer frame;
    if (!frame.allocate(frameLength)) return DevRet::HOST_MEMORY;
    uint8_t* p = frame.data();
    p[0] = static_cast<uint8_t>(inputLength >> 8);
    p[1] = static_cast<uint8_t>(inputLength);
    std::memcpy(p + LENGTH_FIELD, input, inputLength);
    // Each padding byte holds the padding count; with no padding, nothing is written.
    std::memset(p + LENGTH_FIELD + inputLength, static_cast<int>(padding), padding);

    // The cipher gets the full output capacity and reports back what it wrote.
    size_t written = *outputLength;
    const CommRet r = CommUtil_aes256_cbc(key, iv, frame.data(), frame.size(), output, &written, 0, 1);
    if (r != CommRet::OK) return DEVComm_CommUtilRetConvert(r);
    *outputLength = written;
    return DevRet::OK;
}

DevRet BtEWallet_Inner_ReceiveData_Decrypt(const uint8_t* key, size_t keyLength, const uint8_t* iv,
                                           size_t ivLength, const uint8_t* input, size_t inputLength,
                                           uint8_t* output, size_t* outputLength) {
    (void)ivLength;
    if (keyLength != BT_EWALLET_KEY_LENGTH || key == nullptr || input == nullptr || inputLength == 0 ||
        outputLength == nullptr) {
        return DevRet::ARGUMENTBAD;
    }
    FrameBuffer plain;
    // The deciphered bytes are no more than the input, so the input's length is enough room.
    if (!plain.allocate(inputLength)) return DevRet::HOST_MEMORY;
    size_t plainLength = plain.size();
    const CommRet r = CommUtil_aes256_cbc(key, iv, input, inputLength, plain.data(), &plainLength, 0, 0);
    if (r != CommRet::OK) return DEVComm_CommUtilRetConvert(r);

    // Fewer than two bytes cannot hold the length field.
    if (plainLength < LENGTH_FIELD) return DevRet::RECEIVE_DATA_INVALID;
    const uint8_t* p = plain.data();
    const size_t n = static_cast<size_t>(p[0]) << 8 | p[1];
    // plainLength is at least 2 here, so the subtraction cannot wrap.
    if (n > plainLength - LENGTH_FIELD) return DevRet::RECEIVE_DATA_INVALID;
    const size_t padding = plainLength - LENGTH_FIELD - n;
    const uint8_t padValue = static_cast<uint8_t>(padding);
    // With 16 plaintext bytes and n = 5, the padding is 9, and bytes 7 to 15 must each equal 9.
    for (size_t i = LENGTH_FIELD + n; i < plainLength; ++i) {
        if (p[i] != padValue) return DevRet::RECEIVE_DATA_INVALID;
    }

    // Only the n data bytes go out; the plaintext buffer is wiped when it leaves scope.
    return DevCommon_DeliverBytes(p + LENGTH_FIELD, n, output, outputLength);
}
