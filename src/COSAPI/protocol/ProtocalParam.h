#pragma once
// The framing parameters of one exchange. Each transport takes a record of
// its own subclass and hands it to its codec, which reads it as that
// subclass. The caller creates the record for one call (as a rule on its
// stack, with the subclass's defaults) and destroys it afterwards.
class ProtocalParam {};
