/*
 * Both printer operations default to NOT_SUPPORTED and never write the caller's buffer.
 */
#include "PrinterAPI.h"

PrinterAPI::~PrinterAPI() = default;

COSRet PrinterAPI::setPrinterConfig(void*, void*, const char*) { return COSRet::NOT_SUPPORTED; }
COSRet PrinterAPI::getPrinterConfig(void*, void*, char*, size_t) { return COSRet::NOT_SUPPORTED; }
