// The generated data types against the wire contract: field ids and wire types, skipping of unknown
// or mistyped fields, presence flags, and the text form.
#include <gtest/gtest.h>

#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>

#include <memory>
#include <sstream>
#include <string>

#include "NetCommRPC.h"
#include "NetCommRPC_types.h"

using apache::thrift::protocol::TBinaryProtocol;
using apache::thrift::transport::TMemoryBuffer;

namespace {

std::shared_ptr<TMemoryBuffer> Buffer(const std::string& bytes = "") {
  auto buf = std::make_shared<TMemoryBuffer>();
  if (!bytes.empty()) buf->write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return buf;
}

template <class T>
std::string Encode(const T& v) {
  auto buf = Buffer();
  TBinaryProtocol proto(buf);
  v.write(&proto);
  return buf->getBufferAsString();
}

template <class T>
T Decode(const std::string& bytes, T v = T()) {
  auto buf = Buffer(bytes);
  TBinaryProtocol proto(buf);
  v.read(&proto);
  return v;
}

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

template <class T>
std::string Text(const T& v) {
  std::ostringstream os;
  v.printTo(os);
  return os.str();
}

}  // namespace

TEST(RpcTypes, DefaultObjectWritesEveryField) {
  // ControlWord: i32 field 1, i32 field 2, stop.
  EXPECT_EQ(B({8, 0, 1, 0, 0, 0, 0, 8, 0, 2, 0, 0, 0, 0, 0}), Encode(ControlWord()));
  // QMTNetComm_Event: byte, i32, bool, i32, double, i32 with ids 1..6.
  QMTNetComm_Event e;
  e.__set_type(3);
  e.__set_name(0x01020304);
  e.__set_onEvent(true);
  EXPECT_EQ(B({3, 0, 1, 3,
               8, 0, 2, 1, 2, 3, 4,
               2, 0, 3, 1,
               8, 0, 4, 0, 0, 0, 0,
               4, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0,
               8, 0, 6, 0, 0, 0, 0,
               0}),
            Encode(e));
}

TEST(RpcTypes, ReadSkipsUnknownAndMistypedFields) {
  // Field 9 (string "ab") is unknown; field 1 arrives as a double and must be skipped; field 2 is read.
  const std::string bytes = B({11, 0, 9, 0, 0, 0, 2, 'a', 'b',
                               4, 0, 1, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0,
                               8, 0, 2, 0xFF, 0xFF, 0x54, 0x0E,
                               0});
  ControlWord before;
  before.__set_controlWord(7);  // a setter does not mark the field present
  ControlWord cw = Decode(bytes, before);
  EXPECT_EQ(7, cw.controlWord);
  EXPECT_FALSE(cw.__isset.controlWord);
  EXPECT_EQ(-44018, cw.status);
  EXPECT_TRUE(cw.__isset.status);

  ControlWord empty = Decode<ControlWord>(B({0}));
  EXPECT_EQ(0, empty.controlWord);
  EXPECT_FALSE(empty.__isset.controlWord);
  EXPECT_FALSE(empty.__isset.status);
}

TEST(RpcTypes, RoundTripOfEveryStringAndBinaryField) {
  MatchInfo m;
  m.__set_eventName("Regional");
  m.__set_matchType(2);
  m.__set_matchNumber(-12);
  m.__set_replayNumber(1);
  m.__set_gameSpecificMessage(std::string("L\0R", 3));
  m.__set_status(-44018);
  MatchInfo back = Decode<MatchInfo>(Encode(m));
  EXPECT_EQ(m.eventName, back.eventName);
  EXPECT_EQ(m.gameSpecificMessage, back.gameSpecificMessage);
  EXPECT_EQ(-12, back.matchNumber);
  EXPECT_EQ(-44018, back.status);
}

TEST(RpcTypes, TextForm) {
  QMTNetComm_Event e;
  e.__set_type(65);
  e.__set_timeStamp(0.1);
  const std::string t = Text(e);
  EXPECT_EQ(0u, t.find("QMTNetComm_Event(type=A, name=0, onEvent=0"));
  EXPECT_NE(std::string::npos, t.find("timeStamp=0.10000000000000001")) << t;
  EXPECT_EQ("JoystickAxes(data=)", Text(JoystickAxes()));
}
