/*
 * Moves output through three stages. Before the banner, every byte passes and the last
 * kBanner.size() bytes are kept, so a banner split across pieces is still seen. After the banner,
 * bytes pass through the next newline. After that, every byte is dropped, including the rest of
 * the current piece.
 */
#include "faults/silent_after_login.h"

namespace boxsim {

std::string CSilentAfterLoginFilter::Pass(std::string_view bytes)
{
    if (!m_enabled)
        return std::string(bytes);
    std::string passed;
    for (const char byte : bytes) {
        if (m_stage == Stage::Silent)
            break;
        passed += byte;
        if (m_stage == Stage::BeforeBanner) {
            m_seen += byte;
            // The kept tail never grows past the banner's length.
            if (m_seen.size() > kBanner.size())
                m_seen.erase(0, m_seen.size() - kBanner.size());
            if (m_seen == kBanner)
                m_stage = Stage::InBannerLine;
        } else if (byte == '\n') {
            m_stage = Stage::Silent;
        }
    }
    return passed;
}

}  // namespace boxsim
