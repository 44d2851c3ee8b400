// Byte output for all diagnostic, trace and verbose text of the VM.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "ovmplus/Atom.h"
#include "ovmplus/Types.h"

namespace KVgc {
class GC;
}

namespace ovmplus {

class OvmCore;
class String;

class TextOutput {
public:
    virtual ~TextOutput() = default;
    // Writes n bytes; returns what the sink reports.
    virtual int write(const char* bytes, int n) = 0;

    TextOutput& print(const char* text);
    TextOutput& printByte(char c);
    TextOutput& printBool(bool b);
    TextOutput& printChar(wchar c);       // below 128 one byte, else its UTF-8 bytes
    TextOutput& printWide(const wchar* text);  // terminated
    TextOutput& printString(String* s);
    TextOutput& printHexDigit(int d);
    TextOutput& printHexByte(uint8_t b);
    TextOutput& printHex16(uint16_t v);
    TextOutput& printHex32(uint32_t v);
    TextOutput& printInt(int32_t v);
    TextOutput& printUInt(uint32_t v);
    TextOutput& printDouble(double d);       // ToString of the number
    TextOutput& printShortDouble(double d);  // one decimal, a leading space below 10
    TextOutput& printAtom(OvmCore* core, Atom a);

    // Formatted printing: %2 %3 %A %F %R %S %X %a %c %d %f %s %w (see the source).
    TextOutput& format(OvmCore* core, const char* tmpl, ...);
    TextOutput& vformat(OvmCore* core, const char* tmpl, va_list ap);
};

// Copies a template, replacing "%1" to "%6" by the arguments (nothing for a
// null one); "%" followed by anything else is dropped with that character.
void formatMessage(TextOutput& out, const char* tmpl, const char* const args[6]);

// Output into a growable byte buffer in collector memory, readable back as
// a terminated text.
class TextBuffer : public TextOutput {
public:
    explicit TextBuffer(KVgc::GC* gc);
    ~TextBuffer() override;
    int write(const char* bytes, int n) override;
    const char* c_str() const { return m_buffer ? m_buffer : ""; }
    int length() const { return m_length; }

private:
    char* m_buffer;
    int m_length;
    KVgc::GC* m_gc;
};

// The core's console: passes bytes to the embedding's sink (if any) and
// keeps the output column.
class Console : public TextOutput {
public:
    explicit Console(OvmCore* core) : m_core(core) {}
    int write(const char* bytes, int n) override;
    void setOutput(TextOutput* target) { m_target = target; }
    TextOutput* output() const { return m_target; }
    int column() const { return m_column; }
    // Writes spaces until the column exceeds `col`.
    Console& padTo(int col);

protected:
    int m_column = 0;
    TextOutput* m_target = nullptr;
    OvmCore* m_core;
};

// A console whose sink is a text buffer inside it.
class StringTextOutput : public Console {
public:
    StringTextOutput(OvmCore* core, KVgc::GC* gc);
    const char* c_str() const { return m_text.c_str(); }
    int length() const { return m_text.length(); }

private:
    TextBuffer m_text;
};

} // namespace ovmplus
