#pragma once
// silent-after-login: a receiver that hangs once the shell is up: the banner still
// arrives (through the end of its line), then nothing more; what the client types is
// read and thrown away.
#include <string>
#include <string_view>

namespace boxsim {

class CSilentAfterLoginFilter {
public:
    static constexpr std::string_view kBanner = "Enter 'help' for a list of built-in commands.";

    explicit CSilentAfterLoginFilter(bool enabled) : m_enabled(enabled) {}
    // The part of the shell's output that still goes out.
    std::string Pass(std::string_view bytes);
    // False once the receiver has fallen silent: client input goes nowhere.
    bool PassesInput() const { return !m_enabled; }

private:
    enum class Stage { BeforeBanner, InBannerLine, Silent };
    bool m_enabled;
    Stage m_stage = Stage::BeforeBanner;
    std::string m_seen;  // the tail of the output so far, for a banner cut in two
};

}  // namespace boxsim
