#include "shell/cursor_query_filter.h"

#include <algorithm>
#include <utility>

namespace boxsim {

std::string CCursorQueryFilter::Pass(std::string_view bytes)
{
    std::string text = std::exchange(m_held, {}) + std::string(bytes);
    for (auto at = text.find(kQuery); at != std::string::npos; at = text.find(kQuery, at))
        text.erase(at, kQuery.size());
    // hold back a tail that could grow into a query with the next read
    for (std::size_t keep = std::min(text.size(), kQuery.size() - 1); keep > 0; --keep) {
        if (std::string_view(text).substr(text.size() - keep) == kQuery.substr(0, keep)) {
            m_held = text.substr(text.size() - keep);
            text.resize(text.size() - keep);
            break;
        }
    }
    return text;
}

}  // namespace boxsim
