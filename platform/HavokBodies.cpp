// Shapes from baked blocks, bodies, the properties the game hangs on kit
// objects, ray casts and the anti-gravity action.
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Quat.h"
#include "core/Vector.h"
#include "platform/HavokData.h"
#include "platform/HavokPhysics.h"
#include "sdk/os/OS.h"

// Supplies a surface for objects that carry none of their own; while it is null, such objects
// report a null surface.
SurfacePropertiesComponent* (*HavokPhysics::spDefaultSurfaceCB)() = nullptr;

namespace {

const hkReal kHullRadius = 0.02f;
// Upward acceleration; multiplied by the body's mass to give the force.
const hkReal kAntiGravity = 9.8f;

// The bytes from p to end; an unbounded block (end null) has no end.
u64 Left(const u8* p, const u8* end) { return end ? u64(end - p) : UINT64_MAX; }

// Drops the one reference held for each shape, then empties the list so that none is released
// twice.
void ReleaseShapes(std::vector<hkpShape*>& shapes) {
  for (hkpShape* shape : shapes) shape->removeReference();
  shapes.clear();
}

// A hull record's shape, or null when its groups or planes reach past end.
hkpShape* HullFromRecord(const u8* record, const u8* end, const u8** next) {
  // The header must lie inside the block before its counts can be read. On each failure here next
  // stays unwritten, so the caller's record pointer does not move.
  if (Left(record, end) < HAVOK_DATA_KIND_SIZE + sizeof(HavokDataHullHeader)) return nullptr;
  const auto* hull = reinterpret_cast<const HavokDataHullHeader*>(record + HAVOK_DATA_KIND_SIZE);
  const u64 body = HavokDataHull_BodySize(hull);
  const u64 numVerts = hull->numVerts.get();
  // The body size must fit in what follows the header, and the vertex count must fit in the
  // groups: 9 vertices need at least 3 groups of four. The sums are done in 64 bits, so a large
  // count cannot wrap round and pass.
  if (body > Left(reinterpret_cast<const u8*>(hull + 1), end) || numVerts > 4 * u64(hull->numFourVerts.get())) {
    OSReport("HavokPhysics: a hull record reaches past its block\n");
    return nullptr;
  }
  std::vector<hkVector4> verts(numVerts);
  // Vertices are stored four to a group, with the x, y and z values in separate arrays. Vertex 6
  // is therefore entry 2 of group 1.
  for (u64 i = 0; i < numVerts; ++i) {
    const HavokDataFourVert* group = HavokDataHull_GetFourVert(hull, int(i / 4));
    verts[i].set(group->x[i % 4].get(), group->y[i % 4].get(), group->z[i % 4].get());
  }
  *next = HavokData_GetNextMesh(hull);
  return new hkpConvexVerticesShape(verts.data(), int(numVerts), kHullRadius);
}

}  // namespace

// Without a size there is no end to check against: Left answers UINT64_MAX and the bounds tests
// pass. The block must be non-null and complete.
hkpShape* HavokPhysics::CreateShapeFromStream(void* block, hkVector4* offset, hkMatrix3* rotation) {
  // A block from a loaded dataset has been sized by its loader already.
  return ShapeFromBlock(block, nullptr, offset, rotation);
}

hkpShape* HavokPhysics::CreateShapeFromStream(const void* block, u64 size, hkVector4* offset, hkMatrix3* rotation) {
  // ShapeFromBlock reads the header at once, so the size has to cover it before the call.
  if (!block || size < sizeof(HavokDataHeader)) return nullptr;
  return ShapeFromBlock(block, static_cast<const u8*>(block) + size, offset, rotation);
}

// Walks the hull records in order and gives back null, the single hull, or a list shape over
// several. The caller receives one reference to release. Offset and rotation are optional and are
// filled before the hulls are read, so they may be written even when the result is null.
hkpShape* HavokPhysics::ShapeFromBlock(const void* block, const u8* end, hkVector4* offset, hkMatrix3* rotation) {
  const HavokDataHeader* header = HavokData_GetHeader(block);
  if (offset) offset->set(header->offset[0].get(), header->offset[1].get(), header->offset[2].get());
  // Each run of three values fills one m_col entry: values 3, 4 and 5 go to m_col[1].
  if (rotation)
    for (int row = 0; row < 3; ++row)
      rotation->m_col[row].set(header->rotation[3 * row].get(), header->rotation[3 * row + 1].get(),
                               header->rotation[3 * row + 2].get());
  const u8* record = HavokData_GetFirstMesh(block);
  std::vector<hkpShape*> shapes;
  const u32 numHulls = header->numHulls.get();
  for (u32 i = 0; i < numHulls; ++i) {
    // The kind word itself must be inside the block before it is copied out.
    if (Left(record, end) < HAVOK_DATA_KIND_SIZE) {
      ReleaseShapes(shapes);
      return nullptr;
    }
    be_u32 kind;
    std::memcpy(&kind, record, sizeof(kind));
    // A stop mark before numHulls records have been read counts as a failure, not as an early end.
    // On success HullFromRecord moves record on to the next one.
    hkpShape* hull = kind.get() == HAVOK_DATA_KIND_STOP ? nullptr : HullFromRecord(record, end, &record);
    if (!hull) {
      // One bad record fails the whole block, so the hulls already built are released.
      ReleaseShapes(shapes);
      return nullptr;
    }
    shapes.push_back(hull);
  }
  if (shapes.empty()) return nullptr;
  // A lone hull needs no list around it and is passed on with the reference it was created with.
  if (shapes.size() == 1) return shapes[0];
  auto* list = new hkpListShape(shapes.data(), int(shapes.size()));
  // The list shape holds its own references to its children, so the ones from creation are dropped
  // and the hulls then live as long as the list.
  ReleaseShapes(shapes);
  return list;
}

// Fills the kit's construction record and builds the body from it; the body is not added to the
// world here. A null rotation means identity, a null inertiaDiagonal an identity tensor, and a
// null centreOfMass leaves the record's default.
hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const V_t* position, const Q_t* rotation,
                                            unsigned int filterInfo, hkpMotion::MotionType motion, float mass,
                                            float friction, float restitution, float linearDamping,
                                            float angularDamping, const V_t* inertiaDiagonal, const V_t* centreOfMass) {
  hkpRigidBodyCinfo info;
  info.m_collisionFilterInfo = filterInfo;
  info.m_shape = shape;
  HavokV_V(info.m_position, position);
  if (rotation) {
    // The rotation is scaled to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1). Its length must
    // not be zero, because it is the divisor.
    const float length = std::sqrt(rotation->x * rotation->x + rotation->y * rotation->y + rotation->z * rotation->z +
                                   rotation->w * rotation->w);
    info.m_rotation.set(rotation->x / length, rotation->y / length, rotation->z / length, rotation->w / length);
  } else {
    info.m_rotation = hkQuaternion::getIdentity();
  }
  info.m_motionType = motion;
  info.m_mass = mass;
  info.m_friction = friction;
  info.m_restitution = restitution;
  info.m_linearDamping = linearDamping;
  info.m_angularDamping = angularDamping;
  if (inertiaDiagonal)
    info.m_inertiaTensor.setDiagonal(inertiaDiagonal->x, inertiaDiagonal->y, inertiaDiagonal->z);
  else
    info.m_inertiaTensor.setIdentity();
  if (centreOfMass) HavokV_V(info.m_centerOfMass, centreOfMass);
  return new hkpRigidBody(info);
}

hkpRigidBody* HavokPhysics::CreateRigidBody(hkpShape* shape, const Mtx_t* matrix, unsigned int filterInfo,
                                            hkpMotion::MotionType motion, float mass, float friction, float restitution,
                                            float linearDamping, float angularDamping, const V_t* inertiaDiagonal,
                                            const V_t* centreOfMass) {
  // The translation sits in elements 12 to 14 of the matrix.
  const V_t position = {matrix->m[12], matrix->m[13], matrix->m[14]};
  // The matrix's own rotation is an engine quaternion: the kit's is its
  // conjugate, or the body would turn the other way.
  Q_t axes;
  Q_Mtx(&axes, matrix);
  hkQuaternion kit;
  HavokQ_Q(kit, &axes);
  // Copied back into a plain Q_t, already in the kit's convention, because the overload above
  // takes that type and does not conjugate it again.
  const Q_t rotation = {kit(0), kit(1), kit(2), kit(3)};
  return CreateRigidBody(shape, &position, &rotation, filterInfo, motion, mass, friction, restitution, linearDamping,
                         angularDamping, inertiaDiagonal, centreOfMass);
}

// ---- Properties ------------------------------------------------------------------

namespace {

// Removing the old value first makes a repeated set replace it, so a key does not end up on the
// object twice.
void SetProperty(hkpWorldObject* object, u32 key, u64 value) {
  object->removeProperty(key);
  hkSimplePropertyValue v;
  v.setInt(value);
  object->addProperty(key, v);
}

}  // namespace

void HavokPhysics::SetObjectProperty(hkpWorldObject* object, unsigned int key, void* value) {
  SetProperty(object, key, u64(reinterpret_cast<uintptr_t>(value)));
}

void HavokPhysics::SetObjectName(hkpWorldObject* object, int name) {
  // The name is sign-extended to 64 bits, and GetObjectName keeps the low 32, so a negative name
  // such as -1 comes back unchanged.
  SetProperty(object, HAVOK_PROPERTY_NAME, u64(s64(name)));
}

void HavokPhysics::SetObjectComponent(hkpWorldObject* object, const PhysicalBaseComponent* component) {
  // The const is cast away because properties hold plain pointers; GetObjectComponent hands the
  // pointer back as non-const.
  SetObjectProperty(object, HAVOK_PROPERTY_COMPONENT, const_cast<PhysicalBaseComponent*>(component));
}

void HavokPhysics::SetObjectSurfaceComponent(hkpWorldObject* object, const SurfacePropertiesComponent* component) {
  SetObjectProperty(object, HAVOK_PROPERTY_SURFACE, const_cast<SurfacePropertiesComponent*>(component));
}

void* HavokPhysics::GetObjectProperty(const hkpWorldObject* object, unsigned int key) {
  return object->getProperty(key).getPtr();
}

int HavokPhysics::GetObjectName(const hkpWorldObject* object) {
  return int(u32(object->getProperty(HAVOK_PROPERTY_NAME).getInt()));
}

PhysicalBaseComponent* HavokPhysics::GetObjectComponent(const hkpWorldObject* object) {
  return static_cast<PhysicalBaseComponent*>(GetObjectProperty(object, HAVOK_PROPERTY_COMPONENT));
}

// The object's own surface wins; the default callback is asked when that is null, and the result
// can still be null.
SurfacePropertiesComponent* HavokPhysics::GetObjectSurfaceComponent(const hkpWorldObject* object) {
  auto* own = static_cast<SurfacePropertiesComponent*>(GetObjectProperty(object, HAVOK_PROPERTY_SURFACE));
  if (own) return own;
  return spDefaultSurfaceCB ? spDefaultSurfaceCB() : nullptr;
}

// ---- Rays and actions ------------------------------------------------------------

int HavokPhysics::DoRayCast(const V_t* from, const V_t* to, unsigned int filterInfo, float* fraction, V_t* normal,
                            hkpRigidBody** body) {
  // A ray is a sphere cast of radius zero, so both share the same filter and hit rules.
  return DoSphereCast(from, to, 0.0f, filterInfo, fraction, normal, body);
}

// Returns 1 on a hit and 0 otherwise. The three outputs are optional and are written on a hit
// alone, so a caller must not read them after 0. The fraction runs along the path: 0.25 on a path
// of 10 units means 2.5 units from the start.
int HavokPhysics::DoSphereCast(const V_t* from, const V_t* to, float radius, unsigned int filterInfo, float* fraction,
                               V_t* normal, hkpRigidBody** body) {
  if (!mpWorld) return 0;
  hkpWorldRayCastInput input;
  HavokV_V(input.m_from, from);
  HavokV_V(input.m_to, to);
  input.m_filterInfo = filterInfo;
  input.m_enableShapeCollectionFilter = false;
  hkpWorldRayCastOutput output;
  mpWorld->castSphere(input, radius, output);
  const hkpCollidable* root = output.m_rootCollidable;
  // The owner is a rigid body only for an entity collidable, so a hit of another type must be
  // turned away before the cast below. It counts as a miss.
  if (!root || root->getType() != HK_COLLIDABLE_ENTITY) return 0;
  if (fraction) *fraction = output.m_hitFraction;
  if (normal) V_HavokV(normal, output.m_normal);
  if (body) *body = static_cast<hkpRigidBody*>(root->getOwner());
  return 1;
}

void HavokPhysics::AntiGravityAction::applyAction(const hkStepInfo& step) {
  if (!m_body) return;
  // Keeps the body awake, since a sleeping body is left out of the simulation step.
  m_body->activate();
  hkVector4 force;
  // Scaling by mass gives the same upward acceleration to light and heavy bodies: 2 kg gets 19.6
  // and 10 kg gets 98, which cancels a downward gravity of 9.8.
  force.set(0.0f, kAntiGravity * m_body->getMass(), 0.0f);
  m_body->applyForce(step.m_deltaTime, force);
}

void HavokPhysics::AddAntiGravityAction(hkpRigidBody* body) {
  if (!mpWorld || !body) return;
  auto* action = new AntiGravityAction(body);
  mpWorld->addAction(action);
  // The world took its own reference in addAction. Dropping the one from new leaves the world as
  // the owner, so the action goes when the world lets go of it.
  action->removeReference();
}
