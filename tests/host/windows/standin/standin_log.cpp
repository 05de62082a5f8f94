#include "standin_log.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

std::string standinSetting(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

void standinLog(const std::string &line)
{
    const std::string path = standinSetting("KESTRUM_STANDIN_LOG");
    if (path.empty())
        return;
    if (FILE *file = std::fopen(path.c_str(), "ab")) {
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fclose(file);
    }
}

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // The high half of the byte comes first: 0x4B becomes "4b".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}
