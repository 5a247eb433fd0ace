/*
 * Tests the VM store and both conversions, the latter against a FakeJniEnv that can be told to
 * fail an allocation or a pin. Log lines are captured and compared with the expected text, and the
 * conversion tests check that no array stays pinned. The VM store is process-wide and has no
 * reset, so a single test walks through its states in order.
 */
#include "placesense/jni/jni_util.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "location/brontal/user_places/on_device/proto/detector.pb.h"
#include "placesense/jni/fake_jni_env.h"
#include "util/task/canonical_errors.h"
#include "velmora/testing/log_capture.h"

namespace placesense_jni {
namespace {

using velmora_testing::LogEntry;
using velmora_testing::ScopedLogCapture;

// SetJavaVM only stores and compares the pointer, so stand-ins will do.
TEST(SetJavaVMTest, StoresTheFirstVMOnce) {
  int first_vm = 0;
  int second_vm = 0;
  JavaVM* first = reinterpret_cast<JavaVM*>(&first_vm);
  JavaVM* second = reinterpret_cast<JavaVM*>(&second_vm);
  ScopedLogCapture capture;

  // Has to run before a VM is stored, or the null check on the next line could not hold.
  SetJavaVM(nullptr);
  EXPECT_EQ(StoredJavaVMForTesting(), nullptr);
  SetJavaVM(first);
  // Repeating the same pointer must stay silent: of the four calls, only the null and the second
  // VM give log entries.
  SetJavaVM(first);
  SetJavaVM(second);
  EXPECT_EQ(StoredJavaVMForTesting(), first);

  const std::vector<LogEntry> expected = {
      {6, kJniUtilTag, "JNI SetJavaVM incorrect nullptr input."},
      {6, kJniUtilTag, "JNI SetJavaVM called multiple times with different non-nullptr value."},
  };
  EXPECT_EQ(capture.entries(), expected);
}

// --- Conversions against a VM that runs out of memory, through a fake JNIEnv.

using location::brontal::on_device::Place;

// Common start of the expected texts; each case appends its number, failed condition and reason.
constexpr char kFileLine[] = "RET_CHECK failure (./java/com/trelka/velmora/pvxcore/integ/modules/"
                             "placesense/jni/jni-util:";

// Fills a scalar, a nested message and a repeated field, with equal content on each call, so
// results can be compared with a fresh copy.
Place SomePlace() {
  Place place;
  place.set_confidence(87);
  place.mutable_location()->set_latitude_e7(473700000);
  place.add_intervals()->set_end_s(1700000000);
  return place;
}

// One ERROR line, the status text.
void ExpectOneErrorLine(const ScopedLogCapture& capture, const std::string& text) {
  // ASSERT leaves this function on a wrong count, so entries()[0] is not read from an empty
  // vector.
  ASSERT_EQ(capture.entries().size(), 1u);
  EXPECT_EQ(capture.entries()[0].priority, 6);
  EXPECT_NE(capture.entries()[0].text.find(text), std::string::npos) << capture.entries()[0].text;
}

TEST(JniConversionTest, MessagesRoundTripThroughJavaArrays) {
  FakeJniEnv fake;
  util::StatusOr<jbyteArray> array = ProtoToJByteArray(fake.env(), SomePlace());
  ASSERT_TRUE(array.ok());
  Place back;
  back.set_confidence(1);  // cleared first
  ASSERT_TRUE(JByteArrayToProto(fake.env(), array.value(), &back).ok());
  EXPECT_EQ(back.SerializeAsString(), SomePlace().SerializeAsString());
  // An empty message is an empty array, and an empty array an empty message.
  util::StatusOr<jbyteArray> empty = ProtoToJByteArray(fake.env(), Place());
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(fake.BytesOf(empty.value()).empty());
  // back still holds the first message here, so the missing confidence below shows that an empty
  // array clears it too.
  ASSERT_TRUE(JByteArrayToProto(fake.env(), empty.value(), &back).ok());
  EXPECT_FALSE(back.has_confidence());
  EXPECT_EQ(fake.pinned(), 0);
}

TEST(JniConversionTest, AFailedVMCallIsAStatusWithNothingPendingOrPinned) {
  const struct {
    const char* name;
    bool fail_new_array;
    bool to_java;
    std::string text;
  } kCases[] = {
      {"no array for the answer", true, true,
       std::string(kFileLine) + "79) ret_arr != nullptr cannot allocate byte array"},
      {"answer cannot be pinned", false, true,
       std::string(kFileLine) + "82) memory != nullptr cannot get array data"},
      {"input cannot be pinned", false, false,
       std::string(kFileLine) + "100) bytes != nullptr cannot get array data"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeJniEnv fake;
    // Made before the failure is armed, so that the failure is left for the conversion under test.
    jbyteArray input = fake.NewBytes(SomePlace().SerializeAsString());
    if (c.fail_new_array) {
      fake.FailNewByteArray(1);
    } else {
      fake.FailCriticalArray(1);
    }
    ScopedLogCapture capture;
    util::Status status;
    if (c.to_java) {
      status = ProtoToJByteArray(fake.env(), SomePlace()).status();
    } else {
      // Starts filled, so the check after the call proves that Clear ran although the pin failed.
      Place place = SomePlace();
      status = JByteArrayToProto(fake.env(), input, &place);
      EXPECT_FALSE(place.has_confidence());
    }
    EXPECT_EQ(status.code(), util::error::INTERNAL);
    EXPECT_EQ(status.message(), c.text);
    ExpectOneErrorLine(capture, c.text);
    EXPECT_FALSE(fake.exception_pending());
    EXPECT_EQ(fake.pinned(), 0);
    // The VM recovers, and so does the next conversion.
    EXPECT_TRUE(ProtoToJByteArray(fake.env(), SomePlace()).ok());
  }
}

// Used below with well-formed bytes, so the refusal comes from the admission step and not from the
// parser.
bool RefuseAll(const uint8_t* /*bytes*/, size_t /*size*/) { return false; }

TEST(JniConversionTest, RefusedOrMalformedBytesAreInvalidAndReleased) {
  FakeJniEnv fake;
  Place place;
  util::Status refused =
      JByteArrayToProto(fake.env(), fake.NewBytes(SomePlace().SerializeAsString()), &place,
                        &RefuseAll);
  EXPECT_EQ(refused.code(), util::error::INVALID_ARGUMENT);
  EXPECT_EQ(refused.message(), "Cannot deserialize data (invalid format?)");
  // Without an admit function the parser itself has to reject these bytes, giving the same code as
  // a refusal.
  util::Status malformed = JByteArrayToProto(fake.env(), fake.NewBytes("\x0a\x05\x0d"), &place);
  EXPECT_EQ(malformed.code(), util::error::INVALID_ARGUMENT);
  // Zero pins after both calls shows that the release guard ran whether or not the parser was
  // reached.
  EXPECT_EQ(fake.pinned(), 0);
}

}  // namespace
}  // namespace placesense_jni
