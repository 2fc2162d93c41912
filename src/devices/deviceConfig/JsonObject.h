#pragma once
// Base of every configuration object: the JSON text an object was read from
// and whether reading it succeeded.
#include <string>

#include "COSReturnCode.h"
#include "JsonUtil.h"

class JsonObject {
public:
    JsonObject() = default;
    virtual ~JsonObject() = default;
    JsonObject(const JsonObject&) = delete;
    JsonObject& operator=(const JsonObject&) = delete;

    virtual void clear() {}
    virtual COSRet parseJson(const char* text) {
        (void)text;
        return COSRet::NOT_SUPPORTED;
    }
    // The text the object was parsed from, or an empty text before a
    // successful parse.
    virtual std::string getJSON() const { return m_parsed ? m_json : std::string(); }

    bool isParsed() const { return m_parsed; }

protected:
    // The reading frame every subclass shares: a null text is ARGUMENTBAD, the
    // object starts over, a text that does not parse is IN_DATA_INVALID, and a
    // failure of readMembers (called with the parsed root) leaves the object
    // cleared with that code.
    template <class ReadMembers>
    COSRet parseFrame(const char* text, ReadMembers&& readMembers) {
        if (!text) return COSRet::ARGUMENTBAD;
        clear();
        resetParsed();
        jsoncfg::JsonPtr root(cJSON_Parse(text));
        COSRet code = root ? readMembers(static_cast<const cJSON*>(root.get()))
                           : COSRet::IN_DATA_INVALID;
        if (code != COSRet::OK) {
            clear();
            resetParsed();
            return code;
        }
        setParsed(text);
        return COSRet::OK;
    }

    void setParsed(const char* text) {
        m_json = text;
        m_parsed = true;
    }
    void setText(std::string text) { m_json = std::move(text); }
    void resetParsed() {
        m_json.clear();
        m_parsed = false;
    }

private:
    std::string m_json;
    bool m_parsed = false;
};
