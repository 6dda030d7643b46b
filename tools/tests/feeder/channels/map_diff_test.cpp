// What a new map changes: channels compare by their source as written, not as shown.
#include <gtest/gtest.h>

#include "feeder_options.h"
#include "map_diff.h"

namespace {

std::vector<ChannelMapping> Map(const std::vector<std::string>& lines)
{
    std::vector<ChannelMapping> mappings;
    for (const std::string& line : lines) {
        ChannelMapping mapping;
        std::string why;
        EXPECT_TRUE(ParseMapping(line, &mapping, &why)) << line << ": " << why;
        mappings.push_back(mapping);
    }
    return mappings;
}

TEST(MapDiff, ANewPasswordIsAChangeThoughMessagesHideIt)
{
    const auto before = Map({"5=http://user:old@127.0.0.1:8001/live.ts"});
    const auto after = Map({"5=http://user:new@127.0.0.1:8001/live.ts"});
    ASSERT_EQ(before[0].source->Text(), after[0].source->Text()) << "both show ***";
    const std::vector<MapChange> changes = DiffMaps(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, MapChangeKind::CHANGED);
    EXPECT_TRUE(DiffMaps(after, Map({" 5 = http://user:new@127.0.0.1:8001/live.ts"})).empty())
        << "spaces around '=' are no change";
}

} // namespace
