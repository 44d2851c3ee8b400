// Text output: print helpers, the formatted printer, message substitution,
// the console and the collector-memory text buffer.
#include "ovmplus/TextOutput.h"

#include <cmath>
#include <cstring>

#include "kvgc/GC.h"
#include "ovmplus/MathUtils.h"
#include "ovmplus/OvmCore.h"

namespace ovmplus {

TextOutput& TextOutput::print(const char* text)
{
    // A null text prints nothing.
    if (text)
        write(text, int(strlen(text)));
    return *this;
}

TextOutput& TextOutput::printByte(char c)
{
    write(&c, 1);
    return *this;
}

TextOutput& TextOutput::printBool(bool b)
{
    return print(b ? "true" : "false");
}

TextOutput& TextOutput::printChar(wchar c)
{
    // Units below 128 are written as one byte; others are UTF-8 encoded one unit at a time, in up
    // to 6 bytes.
    if (c < 128)
        return printByte(char(c));
    uint8_t buf[6];
    int n = UTF8::encodeChar(c, buf);
    write(reinterpret_cast<const char*>(buf), n);
    return *this;
}

TextOutput& TextOutput::printWide(const wchar* text)
{
    while (text && *text)
        printChar(*text++);
    return *this;
}

TextOutput& TextOutput::printString(String* s)
{
    if (!s)
        return *this;
    const wchar* u = s->c_str();
    // Stops at the string's length, not at a zero unit; a null buffer prints nothing.
    for (int32_t i = 0, n = s->length(); u && i < n; i++)
        printChar(u[i]);
    return *this;
}

TextOutput& TextOutput::printHexDigit(int d)
{
    // Digits above 9 print as uppercase letters, so printHex32(0x1A2B) prints "00001A2B", always
    // eight digits.
    return printByte(char(d < 10 ? '0' + d : 'A' + d - 10));
}

TextOutput& TextOutput::printHexByte(uint8_t b)
{
    return printHexDigit(b >> 4).printHexDigit(b & 15);
}

TextOutput& TextOutput::printHex16(uint16_t v)
{
    return printHexByte(uint8_t(v >> 8)).printHexByte(uint8_t(v));
}

TextOutput& TextOutput::printHex32(uint32_t v)
{
    return printHex16(uint16_t(v >> 16)).printHex16(uint16_t(v));
}

TextOutput& TextOutput::printInt(int32_t v)
{
    wchar buf[34];
    int32_t len;
    MathUtils::formatIntRadix(v, buf, len, 10, false);
    for (int32_t i = 0; i < len; i++)
        printByte(char(buf[i]));
    return *this;
}

TextOutput& TextOutput::printUInt(uint32_t v)
{
    wchar buf[34];
    int32_t len;
    MathUtils::formatIntRadix(int32_t(v), buf, len, 10, true);
    for (int32_t i = 0; i < len; i++)
        printByte(char(buf[i]));
    return *this;
}

TextOutput& TextOutput::printDouble(double d)
{
    wchar buf[MathUtils::kFormatBufferSize];
    int32_t len;
    MathUtils::formatDouble(d, buf, len, MathUtils::DTOSTR_NORMAL, 15);
    for (int32_t i = 0; i < len; i++)
        printByte(char(buf[i]));
    return *this;
}

TextOutput& TextOutput::printShortDouble(double d)
{
    // Values below 10 get a leading space so one- and two-digit values line up; the value is
    // rounded to tenths and a zero tenth is omitted, e.g. 3.14 prints " 3.1" and 12.04 prints
    // "12".
    if (d < 10)
        printByte(' ');
    double tenths = std::floor(d * 10 + 0.5);
    printInt(int32_t(std::floor(tenths / 10)));
    int32_t frac = int32_t(std::fmod(tenths, 10));
    if (frac)
        printByte('.').printInt(frac);
    return *this;
}

TextOutput& TextOutput::printAtom(OvmCore* core, Atom a)
{
    return printString(core->format(a));
}

TextOutput& TextOutput::format(OvmCore* core, const char* tmpl, ...)
{
    va_list ap;
    va_start(ap, tmpl);
    vformat(core, tmpl, ap);
    va_end(ap);
    return *this;
}

TextOutput& TextOutput::vformat(OvmCore* core, const char* tmpl, va_list ap)
{
    static const char* const kRegs[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
    for (const char* p = tmpl; *p; p++) {
        if (*p != '%') {
            printByte(*p);
            continue;
        }
        // A '%' at the very end of the template stops the output.
        char d = *++p;
        if (!d)
            break;
        switch (d) {
        case '2': {
            int v = va_arg(ap, int);
            // Prints the last two decimal digits, e.g. 7 as "07" and 123 as "23".
            printByte(char('0' + (v / 10) % 10)).printByte(char('0' + v % 10));
            break;
        }
        case '3': {
            const char* s = va_arg(ap, const char*);
            // Exactly three bytes are written, whatever the string's length.
            write(s, 3);
            break;
        }
        case 'A': printHex32(va_arg(ap, uint32_t)); break;
        case 'F': print("fst").printInt(va_arg(ap, int)); break;
        case 'R': {
            int r = va_arg(ap, int);
            // Indices 0 to 7 print a register name from kRegs; any other index prints "0".
            print(r >= 0 && r < 8 ? kRegs[r] : "0");
            break;
        }
        case 'S': printString(va_arg(ap, String*)); break;
        case 'X': print("xmm").printInt(va_arg(ap, int)); break;
        case 'a': printAtom(core, va_arg(ap, Atom)); break;
        case 'c': printByte(char(va_arg(ap, int))); break;
        case 'd': printInt(va_arg(ap, int)); break;
        case 'f': printDouble(va_arg(ap, double)); break;
        case 's': print(va_arg(ap, const char*)); break;
        case 'w': printWide(va_arg(ap, const wchar*)); break;
        default: break;  // dropped without consuming an argument
        }
    }
    return *this;
}

void formatMessage(TextOutput& out, const char* tmpl, const char* const args[6])
{
    // Directives %1 to %6 print the matching argument; any other character after '%' is dropped
    // with it, so "%x" and "%%" both print nothing.
    for (const char* p = tmpl; *p; p++) {
        if (*p != '%') {
            out.printByte(*p);
            continue;
        }
        char d = *++p;
        if (!d)
            break;
        if (d >= '1' && d <= '6')
            out.print(args[d - '1']);
    }
}

// ---------------------------------------------------------------------------

TextBuffer::TextBuffer(KVgc::GC* gc) : m_buffer(static_cast<char*>(gc->alloc(256, 0))), m_length(0), m_gc(gc)
{
    // The buffer is zero-terminated from the start, so the text is an empty C string before any
    // write.
    if (m_buffer)
        m_buffer[0] = 0;
}

TextBuffer::~TextBuffer()
{
    m_gc->free(m_buffer);
    m_buffer = nullptr;
}

int TextBuffer::write(const char* bytes, int n)
{
    if (!m_buffer)
        return 0;
    // The capacity is the size of the collector object holding the text.
    if (size_t(m_length + n) >= KVgc::GC::size(m_buffer)) {
        // Grows to twice the needed length plus 2; e.g. 250 bytes held and 10 written need 260,
        // past 256, so 522 bytes are allocated; the >= leaves room for the terminator. On
        // allocation failure nothing is written and 0 is returned.
        char* fresh = static_cast<char*>(m_gc->alloc(size_t(m_length + n) * 2 + 2, 0));
        if (!fresh)
            return 0;
        memcpy(fresh, m_buffer, size_t(m_length));
        m_gc->free(m_buffer);
        m_buffer = fresh;
    }
    memcpy(m_buffer + m_length, bytes, size_t(n));
    m_length += n;
    m_buffer[m_length] = 0;
    return n;
}

int Console::write(const char* bytes, int n)
{
    if (!m_target)
        return 0;
    int r = m_target->write(bytes, n);
    // Column tracking counts bytes: a tab moves to the next multiple of 8 (3 to 8, 8 to 16), a
    // newline resets to 0, and every other byte adds one, including each byte of a UTF-8 sequence.
    for (int i = 0; i < n; i++) {
        if (bytes[i] == '\t')
            m_column = (m_column + 8) & ~7;
        else if (bytes[i] == '\n')
            m_column = 0;
        else
            m_column++;
    }
    return r;
}

Console& Console::padTo(int col)
{
    // Pads until the column passes col, e.g. from column 5 padTo(10) writes six spaces and ends at
    // 11; without a target nothing is written and the loop ends at once.
    while (m_column <= col && m_target)
        printByte(' ');
    return *this;
}

StringTextOutput::StringTextOutput(OvmCore* core, KVgc::GC* gc) : Console(core), m_text(gc)
{
    // The console writes into this object's own buffer, so formatted text lands in collector
    // memory.
    m_target = &m_text;
}

} // namespace ovmplus
