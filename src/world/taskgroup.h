// CTaskGroup: a task that owns a list of member tasks, gives each its frame
// step in order and deletes the members that die. The model group (the
// singleton g_ModelGroup) holds the scripts' models; the screen-text and
// sprite groups derive from it and reuse its update.
//
//   g_ModelGroup->AddModel(name, position, direction, mesh);  // "System.AddModel"
//   CModelObject* m = g_ModelGroup->FindModel(name);           // "Camera.LockModel" ...
//
// A member the group deletes is first released from the camera, so a camera
// locked on a model never reads it after it is gone.
#pragma once
#include <string>
#include <vector>

#include "engine/task.h"

class CMesh;
class CModelObject;

class CTaskGroup : public CTask {
public:
    CTaskGroup() = default;
    ~CTaskGroup() override;  // deletes every member

    // Appends a new CModelObject with the mesh, position, facing direction
    // and a copy of the name.
    void AddModel(const char* name, const Vec3& position, const Vec3& direction, CMesh* mesh);
    // The first model, in insertion order, whose name equals `name` exactly
    // (case-sensitive); null when none or for a null name.
    CModelObject* FindModel(const char* name) const;
    // Appends a task; the group owns it from now on. Null is ignored.
    void Add(CTask* task);
    // Deletes every member and empties the group.
    void DeleteAll();

    // Slot 14: the group's own update, then each member's frame step in
    // order; a member dead after its step is removed and deleted at once
    // (the members after it keep their order and still get their step).
    void Update() override;

    std::vector<CTask*> m_Members;  // owned, in insertion order

protected:
    // Lets the camera go of the task, then deletes it.
    static void DeleteMember(CTask* task);
};

// The model group singleton, made by engine start-up.
extern CTaskGroup* g_ModelGroup;
