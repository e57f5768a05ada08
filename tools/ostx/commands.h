// Subcommands of ostx. Each takes the arguments after its own name and returns the process
// exit status: 0 success, 1 a failure (the result code is printed to standard error), 2 bad
// usage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

/// Prints "ostx: <what> failed ($XXXXXXXX)" to standard error and returns 1.
int ReportFailure(const char* what, uint32_t rc);
/// Prints the usage line of a subcommand to standard error and returns 2.
int ReportUsage(const char* usage);
/// Returns the value following `--name` in args and removes both; empty when absent.
std::string TakeOption(Args& args, const std::string& name);

/// ostx zip list FILE | zip cat FILE PART...
int RunZip(Args& args);

/// ostx cfb list FILE | cfb cat FILE STREAM-PATH: the streams of a compound file, and one
/// stream's bytes.
int RunCfb(Args& args);

/// ostx decrypt IN OUT --password P: a standard-encrypted package to the plain package.
int RunDecrypt(Args& args);
/// ostx encrypt IN OUT --password P: a plain package to a standard-encrypted one.
int RunEncrypt(Args& args);

/// ostx xml tokens FILE PART: the XML tokenizer's items of a package part, one a line
/// (offset, length, depth, kind, text; tab-separated).
int RunXml(Args& args);
/// ostx props FILE: title, author, description, created and modified of a document.
int RunProps(Args& args);

/// ostx render-text TEXT OUT.png --font NAME --size PT: one line drawn through the canvas.
int RunRenderText(Args& args);

/// ostx picture FILE OUT.png [--size WxH]: a picture file (BMP, DIB, JPEG, PNG, WMF, EMF,
/// PICT) drawn through the canvas at its own size or the given one.
int RunPicture(Args& args);
