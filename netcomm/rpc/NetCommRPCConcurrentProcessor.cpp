/*
 * Turns incoming Thrift messages of the NetCommRPC service into calls on a handler object. For
 * each message, process() fills a call context and reads the header, dispatchCall() picks a
 * function from a map, and that function runs one of two templates: one for methods with a reply,
 * one for one-way methods. The templates hold the shared sequence of reading arguments, calling
 * the handler and finishing the call, so the per-method functions supply only types, a name and a
 * lambda. What belongs to one call lives in its context; the map is filled in the constructor, and
 * the factory gives each processor a handler of its own.
 */
#include "netcomm/rpc/NetCommRPCConcurrentProcessor.h"

#include <exception>
#include <utility>

using apache::thrift::TConcurrentCallContext;

namespace {

// Every context name is the reply name behind this prefix, so one literal gives both.
constexpr char kServicePrefix[] = "NetCommRPC.";
// sizeof also counts the terminating zero, hence the subtraction: 12 - 1 = 11 characters.
constexpr size_t kServicePrefixLength = sizeof(kServicePrefix) - 1;

// Sets both names of a call without copying: replyName points into the same literal, past the
// prefix. "NetCommRPC.setEvent" plus 11 gives "setEvent". The argument must start with the prefix
// and outlive the context, which the string literals passed in this file do.
void BeginCall(TConcurrentCallContext& context, const char* contextName) {
  context.contextName = contextName;
  context.replyName = contextName + kServicePrefixLength;
}

// A two-way method: `call` runs the handler and stores or fills result.success.
template <class Args, class Result, class Call>
void ProcessTwoWay(TConcurrentCallContext& context, const char* contextName, Call call) {
  // The names go into the context before its other steps are run.
  BeginCall(context, contextName);
  context.preRead();
  Args args;
  // Reading stands outside the try block, so an exception from malformed arguments leaves this
  // function and is not turned into an exception reply here. The handler has not run at that
  // point.
  args.read(context.input);
  // The message is read to its end before the handler runs, so a slow handler does not hold up the
  // reading of its own request.
  context.readMessageEnd();

  Result result;
  try {
    // Only the handler call is guarded. The lambda either assigns result.success from a return
    // value or passes it to the handler to be filled.
    call(args, result);
    result.__isset.success = true;  // the reply carries success also at its default value
  } catch (const std::exception& e) {
    // The exception reply takes the place of the normal one; the return keeps a second reply from
    // following it. Something thrown that does not derive from std::exception is not caught here.
    context.writeException(e);
    return;
  }
  // The result is written between these two calls, outside the try block, so a failure while
  // writing is not answered with an exception reply.
  context.writeReplyBegin();
  result.write(context.output);
  context.writeReplyEnd();
}

// A one-way method: nothing is written, whatever the handler does.
template <class Args, class Call>
void ProcessOneWay(TConcurrentCallContext& context, const char* contextName, Call call) {
  // The same opening steps as for a two-way method; there is only no result type, so the lambda
  // takes the arguments alone.
  BeginCall(context, contextName);
  context.preRead();
  Args args;
  args.read(context.input);
  context.readMessageEnd();
  try {
    call(args);
  } catch (const std::exception&) {
    // The caller gets no word of the failure, so it is reported through the context. The return
    // skips asyncComplete, which is kept for calls whose handler came back normally.
    context.handlerError();
    return;
  }
  context.asyncComplete();
}

}  // namespace

// Takes over the caller's share of the handler and fills the dispatch map. A key is the bare
// method name, the same text that follows the prefix in the matching context name. A new method
// needs an entry here as well as its process function, or dispatch cannot find it.
NetCommRPCConcurrentProcessor::NetCommRPCConcurrentProcessor(std::shared_ptr<NetCommRPCIf> handler)
    : handler_(std::move(handler)) {
  // The entries are plain function pointers to static members, so the handler has to be passed
  // along with each call.
  processMap_["setEvent"] = &process_setEvent;
  processMap_["checkEvent"] = &process_checkEvent;
  processMap_["getFPGAHardwareVersion"] = &process_getFPGAHardwareVersion;
  processMap_["getFPGAFileName"] = &process_getFPGAFileName;
  processMap_["getTargetClass"] = &process_getTargetClass;
  processMap_["getPDPType"] = &process_getPDPType;
  processMap_["getCommProtocolVersion"] = &process_getCommProtocolVersion;
  processMap_["getLatestUDPControlPacket"] = &process_getLatestUDPControlPacket;
  processMap_["setStatusData"] = &process_setStatusData;
  processMap_["setErrorData"] = &process_setErrorData;
  processMap_["sendConsoleLine"] = &process_sendConsoleLine;
  processMap_["sendError"] = &process_sendError;
  processMap_["getControlWord"] = &process_getControlWord;
  processMap_["getWatchdogActive"] = &process_getWatchdogActive;
  processMap_["getAllianceStation"] = &process_getAllianceStation;
  processMap_["getMatchInfo"] = &process_getMatchInfo;
  processMap_["getMatchTime"] = &process_getMatchTime;
  processMap_["getJoystickAxes"] = &process_getJoystickAxes;
  processMap_["getJoystickButtons"] = &process_getJoystickButtons;
  processMap_["getJoystickPOVs"] = &process_getJoystickPOVs;
  processMap_["setJoystickOutputs"] = &process_setJoystickOutputs;
  processMap_["getJoystickDesc"] = &process_getJoystickDesc;
  processMap_["observeUserProgramReserve"] = &process_observeUserProgramReserve;
  processMap_["observeUserProgramStarting"] = &process_observeUserProgramStarting;
  processMap_["observeUserProgramDisabled"] = &process_observeUserProgramDisabled;
  processMap_["observeUserProgramAutonomous"] = &process_observeUserProgramAutonomous;
  processMap_["observeUserProgramTeleop"] = &process_observeUserProgramTeleop;
  processMap_["observeUserProgramTest"] = &process_observeUserProgramTest;
  processMap_["nUsageReporting_report"] = &process_nUsageReporting_report;
  processMap_["userProgramPing"] = &process_userProgramPing;
  processMap_["pingServer"] = &process_pingServer;
  processMap_["CANSessionMux_reserveCAN"] = &process_CANSessionMux_reserveCAN;
  processMap_["CANSessionMux_setCANStats"] = &process_CANSessionMux_setCANStats;
  processMap_["CANSessionMux_setPDPStatus"] = &process_CANSessionMux_setPDPStatus;
  processMap_["CANSessionMux_setPDPEnergy"] = &process_CANSessionMux_setPDPEnergy;
}

// Gives up this processor's share of the handler. For one made by the factory below, the last
// share to go runs the deleter that returns the handler.
NetCommRPCConcurrentProcessor::~NetCommRPCConcurrentProcessor() = default;

// Handles one message. It returns false when the header step says not to go on, and true once the
// call was dispatched, also when the handler threw a std::exception, since the templates deal with
// that themselves.
bool NetCommRPCConcurrentProcessor::process(std::shared_ptr<apache::thrift::protocol::TProtocol> in,
                                            std::shared_ptr<apache::thrift::protocol::TProtocol> out,
                                            apache::thrift::TConcurrentSequencer* sequencer,
                                            void* connectionContext) {
  // A context per call, on the stack, so that calls running side by side do not share names or
  // protocols through it.
  TConcurrentCallContext context;
  // The context holds bare pointers. They stay valid because the shared pointers in the parameters
  // live until this function returns, after the dispatch is done.
  context.input = in.get();
  context.output = out.get();
  context.sequencer = sequencer;
  context.connectionContext = connectionContext;
  context.eventHandler = eventHandler_.get();
  // Must come before the dispatch: the header is what carries the method name. On false no handler
  // method runs.
  if (!context.readMessageBegin()) return false;
  dispatchCall(context);
  return true;
}

// Looks up the function for this message and calls it at once. The handler goes in as a bare
// pointer; handler_ keeps the object alive for as long as the processor exists.
void NetCommRPCConcurrentProcessor::dispatchCall(TConcurrentCallContext& context) {
  context.selectProcessFunction(processMap_)(context, handler_.get());
}

// The pattern for the functions below: the two types fix what is read and written, the literal
// gives context and reply name, and the lambda makes the one handler call. Here the handler
// returns its value, which becomes the reply's success field.
void NetCommRPCConcurrentProcessor::process_setEvent(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_setEvent_args, NetCommRPC_setEvent_result>(
      c, "NetCommRPC.setEvent", [h](auto& a, auto& r) { r.success = h->setEvent(a.e); });
}

// The other way to deliver a result: the handler gets the success field itself and fills it. If it
// leaves the field untouched, the default value is sent.
void NetCommRPCConcurrentProcessor::process_checkEvent(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_checkEvent_args, NetCommRPC_checkEvent_result>(
      c, "NetCommRPC.checkEvent", [h](auto&, auto& r) { h->checkEvent(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getFPGAHardwareVersion(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getFPGAHardwareVersion_args, NetCommRPC_getFPGAHardwareVersion_result>(
      c, "NetCommRPC.getFPGAHardwareVersion",
      [h](auto&, auto& r) { h->getFPGAHardwareVersion(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getFPGAFileName(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getFPGAFileName_args, NetCommRPC_getFPGAFileName_result>(
      c, "NetCommRPC.getFPGAFileName", [h](auto&, auto& r) { h->getFPGAFileName(r.success); });
}

// Takes no arguments, yet the argument struct is still read, because the message has to be
// consumed up to its end.
void NetCommRPCConcurrentProcessor::process_getTargetClass(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getTargetClass_args, NetCommRPC_getTargetClass_result>(
      c, "NetCommRPC.getTargetClass", [h](auto&, auto& r) { r.success = h->getTargetClass(); });
}

void NetCommRPCConcurrentProcessor::process_getPDPType(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getPDPType_args, NetCommRPC_getPDPType_result>(
      c, "NetCommRPC.getPDPType", [h](auto&, auto& r) { h->getPDPType(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getCommProtocolVersion(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getCommProtocolVersion_args, NetCommRPC_getCommProtocolVersion_result>(
      c, "NetCommRPC.getCommProtocolVersion",
      [h](auto&, auto& r) { r.success = h->getCommProtocolVersion(); });
}

// The packet is filled straight into the result, with no temporary in this function.
void NetCommRPCConcurrentProcessor::process_getLatestUDPControlPacket(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getLatestUDPControlPacket_args,
                NetCommRPC_getLatestUDPControlPacket_result>(
      c, "NetCommRPC.getLatestUDPControlPacket",
      [h](auto&, auto& r) { h->getLatestUDPControlPacket(r.success); });
}

// A two-way call, so the caller waits for the handler's return value, and an exception in the
// handler reaches it as an exception reply.
void NetCommRPCConcurrentProcessor::process_setStatusData(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_setStatusData_args, NetCommRPC_setStatusData_result>(
      c, "NetCommRPC.setStatusData", [h](auto& a, auto& r) {
        // The arguments are passed by position. Each data field is followed by its own length,
        // high part before low part; a swap between the two pairs could still compile, so keep
        // this order in step with the interface.
        r.success = h->setStatusData(a.battery, a.dsDigitalOut, a.updateNumber, a.userDataHigh,
                                     a.userDataHighLength, a.userDataLow, a.userDataLowLength,
                                     a.wait_ms);
      });
}

void NetCommRPCConcurrentProcessor::process_setErrorData(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_setErrorData_args, NetCommRPC_setErrorData_result>(
      c, "NetCommRPC.setErrorData", [h](auto& a, auto& r) {
        // errorsLength travels as a separate argument next to the data and is handed on as
        // received.
        r.success = h->setErrorData(a.error, a.errorsLength, a.wait_ms);
      });
}

void NetCommRPCConcurrentProcessor::process_sendConsoleLine(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_sendConsoleLine_args, NetCommRPC_sendConsoleLine_result>(
      c, "NetCommRPC.sendConsoleLine",
      [h](auto& a, auto& r) { r.success = h->sendConsoleLine(a.line); });
}

void NetCommRPCConcurrentProcessor::process_sendError(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_sendError_args, NetCommRPC_sendError_result>(
      c, "NetCommRPC.sendError", [h](auto& a, auto& r) {
        // The flag and the two codes come first, then the three texts: details, location and call
        // stack. Exchanging two texts would compile without a complaint if they share a type, so
        // check the order against the interface.
        r.success =
            h->sendError(a.isError, a.errorCode, a.fbCode, a.details, a.location, a.callStack);
      });
}

void NetCommRPCConcurrentProcessor::process_getControlWord(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getControlWord_args, NetCommRPC_getControlWord_result>(
      c, "NetCommRPC.getControlWord", [h](auto&, auto& r) { h->getControlWord(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getWatchdogActive(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getWatchdogActive_args, NetCommRPC_getWatchdogActive_result>(
      c, "NetCommRPC.getWatchdogActive",
      [h](auto&, auto& r) { r.success = h->getWatchdogActive(); });
}

void NetCommRPCConcurrentProcessor::process_getAllianceStation(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getAllianceStation_args, NetCommRPC_getAllianceStation_result>(
      c, "NetCommRPC.getAllianceStation",
      [h](auto&, auto& r) { h->getAllianceStation(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getMatchInfo(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getMatchInfo_args, NetCommRPC_getMatchInfo_result>(
      c, "NetCommRPC.getMatchInfo", [h](auto&, auto& r) { h->getMatchInfo(r.success); });
}

void NetCommRPCConcurrentProcessor::process_getMatchTime(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getMatchTime_args, NetCommRPC_getMatchTime_result>(
      c, "NetCommRPC.getMatchTime", [h](auto&, auto& r) { h->getMatchTime(r.success); });
}

// The result comes first in the handler's parameter list, ahead of the request's own arguments.
// The limit maxAxes is passed on unchanged; applying it is left to the handler.
void NetCommRPCConcurrentProcessor::process_getJoystickAxes(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getJoystickAxes_args, NetCommRPC_getJoystickAxes_result>(
      c, "NetCommRPC.getJoystickAxes",
      [h](auto& a, auto& r) { h->getJoystickAxes(r.success, a.joystickNum, a.maxAxes); });
}

// Unlike the axes and POV calls, this one carries no maximum, only the joystick number.
void NetCommRPCConcurrentProcessor::process_getJoystickButtons(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getJoystickButtons_args, NetCommRPC_getJoystickButtons_result>(
      c, "NetCommRPC.getJoystickButtons",
      [h](auto& a, auto& r) { h->getJoystickButtons(r.success, a.joystickNum); });
}

void NetCommRPCConcurrentProcessor::process_getJoystickPOVs(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getJoystickPOVs_args, NetCommRPC_getJoystickPOVs_result>(
      c, "NetCommRPC.getJoystickPOVs",
      [h](auto& a, auto& r) { h->getJoystickPOVs(r.success, a.joystickNum, a.maxPOVs); });
}

void NetCommRPCConcurrentProcessor::process_setJoystickOutputs(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_setJoystickOutputs_args, NetCommRPC_setJoystickOutputs_result>(
      c, "NetCommRPC.setJoystickOutputs", [h](auto& a, auto& r) {
        // Both rumble values follow the outputs, left before right.
        r.success = h->setJoystickOutputs(a.joystickNum, a.hidOutputs, a.leftRumble, a.rightRumble);
      });
}

// Also takes maxAxes, although the result is a description and not the axes alone.
void NetCommRPCConcurrentProcessor::process_getJoystickDesc(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_getJoystickDesc_args, NetCommRPC_getJoystickDesc_result>(
      c, "NetCommRPC.getJoystickDesc",
      [h](auto& a, auto& r) { h->getJoystickDesc(r.success, a.joystickNum, a.maxAxes); });
}

// The first of the one-way methods. No result type is named and nothing goes back, so a caller
// cannot tell from this call whether the handler ran or failed.
void NetCommRPCConcurrentProcessor::process_observeUserProgramReserve(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramReserve_args>(
      c, "NetCommRPC.observeUserProgramReserve", [h](auto&) { h->observeUserProgramReserve(); });
}

// Each program state has its own message without arguments; the method name alone tells the
// handler which state is meant.
void NetCommRPCConcurrentProcessor::process_observeUserProgramStarting(Context& c,
                                                                       NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramStarting_args>(
      c, "NetCommRPC.observeUserProgramStarting", [h](auto&) { h->observeUserProgramStarting(); });
}

void NetCommRPCConcurrentProcessor::process_observeUserProgramDisabled(Context& c,
                                                                       NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramDisabled_args>(
      c, "NetCommRPC.observeUserProgramDisabled", [h](auto&) { h->observeUserProgramDisabled(); });
}

void NetCommRPCConcurrentProcessor::process_observeUserProgramAutonomous(Context& c,
                                                                         NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramAutonomous_args>(
      c, "NetCommRPC.observeUserProgramAutonomous",
      [h](auto&) { h->observeUserProgramAutonomous(); });
}

void NetCommRPCConcurrentProcessor::process_observeUserProgramTeleop(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramTeleop_args>(
      c, "NetCommRPC.observeUserProgramTeleop", [h](auto&) { h->observeUserProgramTeleop(); });
}

void NetCommRPCConcurrentProcessor::process_observeUserProgramTest(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_observeUserProgramTest_args>(
      c, "NetCommRPC.observeUserProgramTest", [h](auto&) { h->observeUserProgramTest(); });
}

// One-way as well: a reporting program does not wait for the report to be stored, and a handler
// exception ends in handlerError without reaching it.
void NetCommRPCConcurrentProcessor::process_nUsageReporting_report(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_nUsageReporting_report_args>(
      c, "NetCommRPC.nUsageReporting_report", [h](auto& a) {
        // resource, instanceNumber and context are passed in that order, with the feature text
        // last.
        h->nUsageReporting_report(a.resource, a.instanceNumber, a.context, a.feature);
      });
}

// A one-way sign of life from the program. It differs from pingServer below, which sends a reply.
void NetCommRPCConcurrentProcessor::process_userProgramPing(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_userProgramPing_args>(c, "NetCommRPC.userProgramPing",
                                                 [h](auto&) { h->userProgramPing(); });
}

// Two-way, so a reply shows the caller that the server read the message and ran its handler.
void NetCommRPCConcurrentProcessor::process_pingServer(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_pingServer_args, NetCommRPC_pingServer_result>(
      c, "NetCommRPC.pingServer", [h](auto&, auto& r) { r.success = h->pingServer(); });
}

// Has to be two-way, since the program needs the answer. The pid passed on is only what the
// message states; this function does not compare it with the connected process.
void NetCommRPCConcurrentProcessor::process_CANSessionMux_reserveCAN(Context& c, NetCommRPCIf* h) {
  ProcessTwoWay<NetCommRPC_CANSessionMux_reserveCAN_args,
                NetCommRPC_CANSessionMux_reserveCAN_result>(
      c, "NetCommRPC.CANSessionMux_reserveCAN",
      [h](auto& a, auto& r) { r.success = h->CANSessionMux_reserveCAN(a.pid); });
}

// The CAN reports from here on are one-way, unlike the reservation above, so no answer tells the
// sender whether its data was taken.
void NetCommRPCConcurrentProcessor::process_CANSessionMux_setCANStats(Context& c, NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_CANSessionMux_setCANStats_args>(
      c, "NetCommRPC.CANSessionMux_setCANStats",
      [h](auto& a) { h->CANSessionMux_setCANStats(a.canStats); });
}

// size is an argument of its own beside the status data, and both reach the handler as received.
void NetCommRPCConcurrentProcessor::process_CANSessionMux_setPDPStatus(Context& c,
                                                                       NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_CANSessionMux_setPDPStatus_args>(
      c, "NetCommRPC.CANSessionMux_setPDPStatus",
      [h](auto& a) { h->CANSessionMux_setPDPStatus(a.devid, a.pdpStatus, a.size); });
}

// Like the status call but without a size; devid again comes first.
void NetCommRPCConcurrentProcessor::process_CANSessionMux_setPDPEnergy(Context& c,
                                                                       NetCommRPCIf* h) {
  ProcessOneWay<NetCommRPC_CANSessionMux_setPDPEnergy_args>(
      c, "NetCommRPC.CANSessionMux_setPDPEnergy",
      [h](auto& a) { h->CANSessionMux_setPDPEnergy(a.devid, a.pdpEnergy); });
}

// Makes a new processor, with a handler fetched for this connection, on each call. The connection
// info goes only to the handler factory; the processor itself does not keep it.
std::shared_ptr<apache::thrift::TConcurrentProcessor>
NetCommRPCConcurrentProcessorFactory::getProcessor(const apache::thrift::TConnectionInfo& connInfo) {
  // The handler's deleter hands it back to its factory, which the deleter keeps alive until then;
  // if the shared pointer or the processor cannot be made, that happens at once.
  apache::thrift::ReleaseHandler<NetCommRPCIfFactory> release(handlerFactory_);
  // The deleter is given together with the bare pointer, so no moment passes in which the handler
  // has no owner: if the shared pointer's own allocation fails, its constructor calls the deleter
  // on that pointer.
  std::shared_ptr<NetCommRPCIf> handler(handlerFactory_->getHandler(connInfo), release);
  // Moving leaves the processor with the only share made here, so the handler's lifetime ends with
  // the processor's unless someone copies the pointer.
  return std::make_shared<NetCommRPCConcurrentProcessor>(std::move(handler));
}
