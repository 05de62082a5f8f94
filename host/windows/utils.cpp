/*
 * Gives a windowed program usable standard streams and turns its wide command line into the UTF-8
 * strings that become the engine's entry point arguments.
 */
#include "utils.h"

#include "engine_embedding.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void createAndAttachConsole()
{
    if (!::AllocConsole())
        return;
    FILE *unused = nullptr;
    (void)freopen_s(&unused, "CONOUT$", "w", stdout);
    // When stderr cannot be opened on the console, it shares stdout's descriptor instead.
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    EngineDesktopResyncOutputStreams();
}

std::vector<std::string> commandLineArguments()
{
    int count = 0;
    wchar_t **split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (split == nullptr)
        return {};
    // An argument that cannot be converted stays in the list as an empty string, so later ones
    // keep their positions.
    std::vector<std::string> arguments;
    // The first entry is the program's own name.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromUtf16(split[i]));
    ::LocalFree(split);
    return arguments;
}

std::string utf8FromUtf16(const wchar_t *text)
{
    if (text == nullptr)
        return {};
    const int length = static_cast<int>(wcsnlen_s(text, 32767));
    // This call only measures: a lone "é" is one wide unit and needs 2 bytes. Zero means empty
    // text or an invalid sequence such as an unpaired surrogate, which the flag rejects instead of
    // replacing.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    const int written =
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr, nullptr);
    if (written == 0)
        return {};
    return utf8;
}
