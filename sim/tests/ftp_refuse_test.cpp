#include <gtest/gtest.h>

#include "faults/ftp_refuse.h"

TEST(FtpRefuseFault, RefusesOnlyTransfersAndOnlyWhenOn)
{
    struct Case {
        bool enabled;
        const char* verb;
        bool refused;
    };
    const Case cases[] = {
        {true, "RETR", true}, {true, "STOR", true}, {true, "LIST", false}, {true, "SIZE", false},
        {true, "DELE", false}, {false, "RETR", false}, {false, "STOR", false},
    };
    for (const Case& c : cases) {
        std::optional<std::string> reply = boxsim::CFtpRefuseFilter(c.enabled).Intercept(c.verb);
        EXPECT_EQ(reply.has_value(), c.refused) << c.verb << " enabled=" << c.enabled;
        if (reply) {
            EXPECT_EQ(reply->substr(0, 4), "550 ");
        }
    }
}
