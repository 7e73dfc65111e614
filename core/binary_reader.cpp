/*
 * Defines the out-of-line overrun handler: it throws EBinaryOverrun carrying the truncated-data
 * message.
 */
#include "core/binary_reader.h"

#include "core/core_messages.h"

namespace kestrane {

void BinaryReader::Overrun() { throw EBinaryOverrun(msg::kDataTruncated); }

}  // namespace kestrane
