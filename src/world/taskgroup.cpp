/*
 * Implements a group task that owns its members. It steps each member in order on every update,
 * deletes those that die, and can create and look up named models. Every deletion goes through
 * DeleteMember, which frees the camera's hold on the task first.
 */
#include "world/taskgroup.h"

#include <cstring>

#include "world/camera.h"
#include "world/modelobject.h"

CTaskGroup* g_ModelGroup = nullptr;

CTaskGroup::~CTaskGroup() { DeleteAll(); }

void CTaskGroup::DeleteMember(CTask* task) {
    if (g_Camera) g_Camera->ReleaseTarget(task);
    delete task;
}

void CTaskGroup::AddModel(const char* name, const Vec3& position, const Vec3& direction, CMesh* mesh) {
    CModelObject* model = new CModelObject();
    m_Members.push_back(model);
    model->SetMesh(mesh);
    model->SetPosition(position);
    model->SetDirection(direction);
    // A null name is stored as an empty string.
    model->m_Name = name ? name : "";
}

CModelObject* CTaskGroup::FindModel(const char* name) const {
    if (!name) return nullptr;
    size_t length = std::strlen(name);
    for (CTask* member : m_Members) {
        // The screen groups hold other kinds of task.
        CModelObject* model = dynamic_cast<CModelObject*>(member);
        // Comparing lengths first keeps memcmp within both strings; equal lengths and bytes mean
        // an exact, case-sensitive match.
        if (model && model->m_Name.size() == length && std::memcmp(model->m_Name.data(), name, length) == 0)
            return model;
    }
    return nullptr;
}

void CTaskGroup::Add(CTask* task) {
    if (task) m_Members.push_back(task);
}

void CTaskGroup::DeleteAll() {
    // Taken out first, so a member's destructor never sees a half-emptied group.
    std::vector<CTask*> members;
    members.swap(m_Members);
    for (CTask* member : members) DeleteMember(member);
}

void CTaskGroup::Update() {
    CTask::Update();
    // size() is read on every pass, so members added during a step also get a step in this update.
    // For example, in [A, B, C] with B dying, B is erased at index 1, C moves there and is stepped
    // next.
    for (size_t i = 0; i < m_Members.size();) {
        CTask* member = m_Members[i];
        member->Frame();
        if (member->IsDead()) {
            // Erased before it is deleted, so the list never holds a freed pointer.
            m_Members.erase(m_Members.begin() + ptrdiff_t(i));
            DeleteMember(member);
        } else {
            ++i;
        }
    }
}
