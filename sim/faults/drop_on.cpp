/*
 * Matches the command line against each text as a plain substring anywhere in the line. With no
 * texts, nothing drops.
 */
#include "faults/drop_on.h"

#include <algorithm>

namespace boxsim {

bool CDropOnFilter::Drops(std::string_view commandLine) const
{
    return std::any_of(m_texts.begin(), m_texts.end(), [&](const std::string& text) {
        return commandLine.find(text) != std::string_view::npos;
    });
}

}  // namespace boxsim
