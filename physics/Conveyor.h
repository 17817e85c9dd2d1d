// Conveyor belts: a body whose contacts carry a belt motion along a geometry's surface.
//
// A conveyor marks its body by pointing the body's user-data word at its tag record
// (21198, 1, the conveyor's id). The collision pass recognises a conveyor body only through the
// library's own table of tags (FindConveyor), never by reading what the data word points at, so
// any value the environment stores with BodySetData is safe; storing one detaches the belt.
//
// Conveyors and the tag table are guarded by the ODE lock; the conveyors' own list is gConveyors.
#pragma once

#include <ode/ode.h>

#include <cstdint>

namespace fbode {

class Conveyor {
 public:
  struct Tag {
    int32_t magic = 21198;
    int32_t kind = 1;
    uint32_t self = 0;  // the conveyor's id
  };

  virtual ~Conveyor();
  // The belt's motion at a contact: writes the direction (4 values) and the speed and returns true,
  // or returns false and writes nothing.
  virtual bool ContactMotion(const dContactGeom& contact, double direction[4], double* speed) = 0;

  const Tag& GetTag() const { return tag_; }
  // The id of the body the conveyor was made for.
  virtual uint32_t Body() const = 0;

 protected:
  Tag tag_;
};

class LinearConveyor : public Conveyor {
 public:
  LinearConveyor(uint32_t body, uint32_t geom) : body_(body), geom_(geom) {}

  bool ContactMotion(const dContactGeom& contact, double direction[4], double* speed) override;
  uint32_t Body() const override { return body_; }

  void SetSpeed(double speed) { speed_ = speed; }
  double Speed() const { return speed_; }
  void SetSelf(uint32_t id) { tag_.self = id; }

 private:
  uint32_t body_;
  uint32_t geom_;
  double speed_ = 0;
};

// Enters or removes a conveyor's tag in the library's table.
void RegisterConveyorTag(Conveyor* conveyor);
void UnregisterConveyorTag(Conveyor* conveyor);

// The conveyor that body b currently acts as: its data word holds the tag of a live conveyor made
// for b. Null otherwise.
Conveyor* FindConveyor(dBodyID b);

}  // namespace fbode
