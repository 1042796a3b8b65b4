#include "calculator/fields.h"

#include <cstddef>
#include <stdexcept>

namespace valdenta {

namespace {
/// The index of field `edit` (1 to kFieldCount) in the texts.
std::size_t slotOf(int edit) {
    if (edit < 1 || edit > kFieldCount) throw std::out_of_range("no such edit field");
    return static_cast<std::size_t>(edit);
}
}  // namespace

void HeadlessFields::writeText(int edit, const std::string& text) {
    std::string& slot = texts_[slotOf(edit)];
    if (slot == text) return;
    slot = text;
    if (onChange_) onChange_(edit, text);
}

std::string HeadlessFields::text(int edit) const { return texts_[slotOf(edit)]; }

}  // namespace valdenta
