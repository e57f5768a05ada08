// Files for the recognition tests: plain bytes, compound files and ZIP packages written by the
// test itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace recognition {

using Entries = std::vector<std::pair<std::string, std::string>>;

/// A ZIP package at `path` holding `entries` (deflated), written by core's ZIP writer.
void WritePackage(const std::string& path, const Entries& entries);

/// The entries of a minimal package: "_rels/.rels" naming `mainPart` as its officeDocument
/// (with `typeFirst` the Type attribute before Target) and "[Content_Types].xml" giving the
/// part `contentType`.
Entries MinimalPackage(const std::string& mainPart, const std::string& contentType,
                       bool typeFirst = true);

constexpr char kDocxMain[] =
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
constexpr char kDocmMain[] = "application/vnd.ms-word.document.macroEnabled.main+xml";
constexpr char kXlsxMain[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";

} // namespace recognition
