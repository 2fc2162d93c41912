#pragma once
// The plug-in's logging: every record goes to syslog under the tag "vtbio" at
// debug level, and functions bracket their work with an enter and a leave line
// that carries the SDK code they return.
#include "COSReturnCode.h"
#include "CommLog.h"

#define VTBIO_LOG_TAG "vtbio"
#define VTBIO_LOG_LEVEL 4u

#define VTBIO_LOG(...) \
    CommUtil_RecLog(VTBIO_LOG_TAG, VTBIO_LOG_LEVEL, __FILE__, __func__, __LINE__, __VA_ARGS__)

#define VTBIO_LOG_DATA(title, data, length)                                                 \
    CommUtil_RecData(VTBIO_LOG_TAG, VTBIO_LOG_LEVEL, __FILE__, __func__, __LINE__, (title), \
                     reinterpret_cast<const unsigned char*>(data), (length))

// Logs "enter function" now and "leave function" with the watched code when the
// scope ends, whichever return path the function takes.
class VtbioFuncTrace {
public:
    VtbioFuncTrace(const char* file, const char* function, int line, const COSRet& code)
        : m_file(file), m_function(function), m_line(line), m_code(code) {
        CommUtil_RecLog(VTBIO_LOG_TAG, VTBIO_LOG_LEVEL, m_file, m_function, m_line,
                        "enter function %s", m_function);
    }
    ~VtbioFuncTrace() {
        CommUtil_RecLog(VTBIO_LOG_TAG, VTBIO_LOG_LEVEL, m_file, m_function, m_line,
                        "leave function %s, return code 0x%x", m_function, cosRaw(m_code));
    }
    VtbioFuncTrace(const VtbioFuncTrace&) = delete;
    VtbioFuncTrace& operator=(const VtbioFuncTrace&) = delete;

private:
    const char* m_file;
    const char* m_function;
    int m_line;
    const COSRet& m_code;
};

// Declares the code variable a function returns and traces the function with it.
#define VTBIO_TRACE(code)        \
    COSRet code = COSRet::OK;    \
    VtbioFuncTrace code##_trace(__FILE__, __func__, __LINE__, code)
