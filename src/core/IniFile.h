// INI settings files with the classic private-profile rules.
//
// A file holds "[section]" lines, each followed by "key=value" lines. Sections and keys are
// matched without regard to (ASCII) case; the first matching section is the one used, and
// within it the first matching key. Blanks and tabs around section names, keys and values are
// trimmed, and a value enclosed in a pair of double or single quotes loses them on reading.
// Lines that are neither (comments, text without "=") are ignored on reading and kept as they
// are when the file is rewritten.
//
// Nothing is cached: every call reads the file. A write rewrites the whole file into a
// temporary file in the same folder and renames it over the old one, under one process-wide
// mutex and an exclusive lock on the file, so a reader never sees half a file and two
// writers (threads or programs) never lose each other's values.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// The value, or empty when the file, the section or the key is missing. `found`, when given,
// tells whether the key was there.
std::string ReadIniValue(const std::string& path, std::string_view section, std::string_view key,
                         bool* found = nullptr);

// Sets the value, adding the key (at the end of its section) and the section (at the end of
// the file) when they are missing; the file is created when missing, its folder is not.
// 0 when written; 1 when the file cannot be read or written, or when the section, key or
// value would break the file's form (line breaks, a key with "=" or starting with "[", a
// section with "]").
[[nodiscard]] int WriteIniValue(const std::string& path, std::string_view section, std::string_view key,
                                std::string_view value);

}  // namespace mv
