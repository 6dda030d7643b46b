// What a new map changes: channels compare by their source as written.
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

TEST(MapDiff, OnlyChannelsAddedRemovedOrWrittenOtherwiseAreChanges)
{
    const auto before = Map({"1=file:a.ts?loop", "2=udp://127.0.0.1:1234", "3=file:c.ts"});
    const auto after = Map({"1=file:a.ts?loop", "2=udp://127.0.0.1:1235", "4=file:c.ts"});
    const std::vector<MapChange> changes = DiffMaps(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].kind, MapChangeKind::CHANGED);
    EXPECT_EQ(changes[0].channel, 2u);
    EXPECT_EQ(changes[0].after.source->Text(), "udp://127.0.0.1:1235");
    EXPECT_EQ(changes[1].kind, MapChangeKind::REMOVED);
    EXPECT_EQ(changes[1].channel, 3u);
    EXPECT_EQ(changes[2].kind, MapChangeKind::ADDED);
    EXPECT_EQ(changes[2].channel, 4u);
    EXPECT_TRUE(DiffMaps(after, Map({"4 = file:c.ts", "1=file:a.ts?loop", "2=udp://127.0.0.1:1235"})).empty())
        << "spaces around '=' and the order of lines are no change";
}

TEST(MapDiff, ANewPasswordIsAChangeThoughMessagesHideIt)
{
    const auto before = Map({"5=http://user:old@127.0.0.1:8001/live.ts"});
    const auto after = Map({"5=http://user:new@127.0.0.1:8001/live.ts"});
    ASSERT_EQ(before[0].source->Text(), after[0].source->Text()) << "both show ***";
    const std::vector<MapChange> changes = DiffMaps(before, after);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, MapChangeKind::CHANGED);
}

} // namespace
