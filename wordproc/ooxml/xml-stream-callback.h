// The XML tokenizer's read callback over a part stream.
#pragma once

class IZuvStream;

/// Reads up to `maxBytes` bytes from the stream `context` (an IZuvStream) at its position into
/// `buffer`. The stream's result code is handed on, except that a short read at the end of the
/// data (kErrFileEnd) counts as success: 0 bytes delivered is the tokenizer's end of input.
unsigned ZuvStreamXMLCallback(void* context, unsigned maxBytes, char* buffer, unsigned* delivered);
