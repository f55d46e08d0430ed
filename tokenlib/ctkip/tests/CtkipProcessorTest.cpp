// The processor chain's own operations: appending at the end, walking it, the service each
// processor remembers.

#include "ctkip/CtkipProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace ZEL::Tavolix::CTKIP;

// Links processors through appendProcessor, then follows nextProcessor from the head and compares
// the pointers met with the expected order. The subclass supplies send and receive that merely
// return 0, and makes provisioningService callable from the tests. Most processors are stack
// objects linked by raw pointer, so they must stay alive while a chain is walked.
class Processor final : public CtkipProcessor {
public:
    using CtkipProcessor::CtkipProcessor;
    using CtkipProcessor::provisioningService;
    int send(const ZEL::SecretString&) override { return 0; }
    int receive(ZEL::SecretString&) override { return 0; }
};

// The tests only compare the resulting pointer, so the address of an int serves as a distinct
// non-null value.
Ctkip4PassProvisioningService* serviceAt(void* address) { return static_cast<Ctkip4PassProvisioningService*>(address); }

std::vector<CtkipProcessor*> chainFrom(CtkipProcessor* head) {
    std::vector<CtkipProcessor*> chain;
    // The limit of 16 ends the walk if links ever form a loop; the comparison then fails instead
    // of hanging.
    for (CtkipProcessor* p = head; p != nullptr && chain.size() < 16; p = p->nextProcessor()) chain.push_back(p);
    return chain;
}

TEST(CtkipProcessor, StartsAloneAndRemembersItsService) {
    int service = 0;
    Processor p(serviceAt(&service));
    EXPECT_EQ(p.nextProcessor(), nullptr);
    EXPECT_EQ(p.provisioningService(), serviceAt(&service));
}

TEST(CtkipProcessor, AppendingThreeTimesToTheHeadGivesAChainOfFourInCallOrder) {
    std::array<Processor, 4> processors{Processor(nullptr), Processor(nullptr), Processor(nullptr), Processor(nullptr)};
    processors[0].appendProcessor(&processors[1]);
    processors[0].appendProcessor(&processors[2]);
    processors[0].appendProcessor(&processors[3]);
    const std::vector<CtkipProcessor*> expected{&processors[0], &processors[1], &processors[2], &processors[3]};
    EXPECT_EQ(chainFrom(&processors[0]), expected);
    EXPECT_EQ(processors[3].nextProcessor(), nullptr);
}

TEST(CtkipProcessor, AppendingToALaterMemberStillAppendsAtTheEnd) {
    Processor head(nullptr), middle(nullptr), last(nullptr), extra(nullptr);
    head.appendProcessor(&middle);
    head.appendProcessor(&last);
    // The call goes to middle, yet extra must land behind last, not between the two.
    middle.appendProcessor(&extra);
    const std::vector<CtkipProcessor*> expected{&head, &middle, &last, &extra};
    EXPECT_EQ(chainFrom(&head), expected);
}

TEST(CtkipProcessor, AMemberIsNotAppendedAgain) {
    Processor head(nullptr), second(nullptr);
    head.appendProcessor(&second);
    head.appendProcessor(&second);
    // Linking the head behind second would close the chain into a loop, so this call must change
    // nothing.
    head.appendProcessor(&head);
    const std::vector<CtkipProcessor*> expected{&head, &second};
    EXPECT_EQ(chainFrom(&head), expected);
    EXPECT_EQ(second.nextProcessor(), nullptr);
}

TEST(CtkipProcessor, TheChainDoesNotOwnItsMembers) {
    Processor last(nullptr);
    {
        auto head = std::make_unique<Processor>(nullptr);
        head->appendProcessor(&last);
    }  // a chain that deleted its members would delete `last`, a stack object, here
    EXPECT_EQ(last.nextProcessor(), nullptr);
}

}  // namespace
