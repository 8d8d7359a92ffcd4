// Reliable messages: one in flight, resent until acknowledged; arrivals
// handled once each and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/reliable.h"

namespace {

// Collects every handled arrival as a "kind:payload" text in the order the callback ran, so one
// comparison checks both what was handled and in which order.
struct handled {
    std::vector<std::string> texts;
};

// The callback passed to reliable_receive, with the handled record as its context. The payload is
// copied by its size, so it needs no terminator: kind 19 with the four bytes "five" becomes
// "19:five".
void remember(void* context, int kind, const uint8_t* payload, int size) {
    ((handled*)context)->texts.push_back(std::to_string(kind) + ":" + std::string((const char*)payload, (size_t)size));
}

// Every arrival uses kind 19, and the status from reliable_receive is passed back unchanged so
// tests can compare it.
int take(reliable_incoming* in, uint32_t sequence, const std::string& text, handled* h) {
    return reliable_receive(in, sequence, 19, (const uint8_t*)text.data(), (int)text.size(), remember, h);
}

}  // namespace

// expected starts at 5, so sequence 5 is handled at once. Sequence 7 is stored, and the arrival of
// 6 hands out both 6 and the stored 7 in a single call.
TEST(Reliable, ArrivalsAreHandledOnceAndInOrder) {
    reliable_incoming in = {};
    in.expected = 5;
    handled h;
    EXPECT_EQ(take(&in, 5, "five", &h), reliable_handled);
    EXPECT_EQ(take(&in, 7, "seven", &h), reliable_stored);
    EXPECT_EQ(h.texts, (std::vector<std::string>{"19:five"})) << "seven waits for six";
    EXPECT_EQ(take(&in, 6, "six", &h), reliable_handled);
    EXPECT_EQ(h.texts, (std::vector<std::string>{"19:five", "19:six", "19:seven"}));
    // A repeat is acknowledged again and not handled again.
    int again = take(&in, 6, "six", &h);
    EXPECT_EQ(again, reliable_duplicate);
    EXPECT_TRUE(reliable_acknowledged(again));
    EXPECT_EQ(h.texts.size(), 3u);
    // A repeat of an early one that is still stored keeps the first copy.
    EXPECT_EQ(take(&in, 9, "nine", &h), reliable_stored);
    // The second 9 still reports stored, but its text is dropped. When 8 arrives, 8 and then the
    // stored 9 are handled, so the last text is "19:nine".
    EXPECT_EQ(take(&in, 9, "NINE", &h), reliable_stored);
    EXPECT_EQ(take(&in, 8, "eight", &h), reliable_handled);
    EXPECT_EQ(h.texts.back(), "19:nine");
    // After 8 and 9 are handled, expected is one past the highest sequence handled.
    EXPECT_EQ(in.expected, 10u);
    reliable_incoming_free(&in);
}

// The zeroed state expects 0, so reliable_window is the first sequence outside the window and
// reliable_window - 1 is the last one inside it.
TEST(Reliable, ArrivalsBeyondTheWindowAreNotAcknowledged) {
    reliable_incoming in = {};
    handled h;
    int far = take(&in, reliable_window, "far", &h);
    EXPECT_EQ(far, reliable_refused);
    EXPECT_FALSE(reliable_acknowledged(far)) << "the sender must send it again later";
    EXPECT_EQ(take(&in, reliable_window - 1, "last", &h), reliable_stored);
    // Numbers wrap: the one before 0 is a repeat, not a message from the future.
    EXPECT_EQ(take(&in, 0xffffffffu, "old", &h), reliable_duplicate);
    // Sequence 0 never arrived, so the stored message cannot be handled and nothing was.
    EXPECT_TRUE(h.texts.empty());
    reliable_incoming_free(&in);
}

// The handled text is the three characters "19:" plus a payload cut from 1000 bytes to
// net_reliable_payload_max.
TEST(Reliable, LongPayloadsAreCut) {
    reliable_incoming in = {};
    handled h;
    std::string big(1000, 'x');
    take(&in, 0, big, &h);
    ASSERT_EQ(h.texts.size(), 1u);
    EXPECT_EQ(h.texts[0].size(), 3u + net_reliable_payload_max);
    reliable_incoming_free(&in);
}

// From the zeroed state, sequences start at 0. A resend is due somewhere between 0.2 s and 0.6 s
// after a send.
TEST(Reliable, OnlyTheOldestIsInFlightUntilAcknowledged) {
    reliable_outgoing out = {};
    ASSERT_TRUE(reliable_queue(&out, 3, "a", 1, 10.0));
    ASSERT_TRUE(reliable_queue(&out, 3, "b", 1, 10.0));
    const reliable_message* m = reliable_due(&out, 10.0);
    ASSERT_TRUE(m) << "a new message is due at once";
    EXPECT_EQ(m->sequence, 0u);
    EXPECT_FALSE(reliable_due(&out, 10.2)) << "sent; again only after the resend interval";
    m = reliable_due(&out, 10.6);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sequence, 0u) << "still the oldest: the second waits";
    // Sequence 1 is queued but not in flight, so acknowledging it returns false and leaves the
    // oldest message in place.
    EXPECT_FALSE(reliable_acknowledge(&out, 1)) << "a stray acknowledgement changes nothing";
    EXPECT_TRUE(reliable_acknowledge(&out, 0));
    m = reliable_due(&out, 10.7);
    ASSERT_TRUE(m) << "the next goes out at once";
    EXPECT_EQ(m->sequence, 1u);
    EXPECT_EQ(m->payload[0], 'b');
    reliable_outgoing_free(&out);
}

// Every message gets the next sequence number when it is accepted, so next_sequence equals the
// count only if the refused message took no number.
TEST(Reliable, TheQueueIsBounded) {
    reliable_outgoing out = {};
    for (int i = 0; i < reliable_queue_most; i++) ASSERT_TRUE(reliable_queue(&out, 19, "x", 1, 0));
    EXPECT_FALSE(reliable_queue(&out, 19, "y", 1, 0));
    EXPECT_EQ(out.count, reliable_queue_most);
    EXPECT_EQ(out.next_sequence, (uint32_t)reliable_queue_most) << "a refused message takes no number";
    reliable_outgoing_free(&out);
}
