// The compressed RTF of an item's PR_RTF_COMPRESSED: the LZ77 form ("LZFu") with its
// dictionary primed by the usual RTF prefix, and the stored form ("MELA").
#pragma once

#include <string>
#include <string_view>

namespace qnmapi {

// The RTF that `value` holds. False (and `rtf` empty) when the value is damaged: a header that
// does not fit, an unknown form, a CRC that does not match, compressed data that ends before its
// end mark or comes to another length than the header announces.
bool DecompressRtf(std::string_view value, std::string& rtf);

// The CRC that the compressed form keeps of its data (CRC-32 without its initial and final
// inversion).
unsigned long CompressedRtfCrc(std::string_view data);

} // namespace qnmapi
