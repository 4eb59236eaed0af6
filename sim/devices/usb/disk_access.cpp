// The RTOS disk-access layer: registered disks, looked up by name.
#include <zephyr/storage/disk_access.h>

#include <cstring>
#include <mutex>

#include "sim/rtos/errno_translate.h"

namespace {

std::mutex registry_lock;
// The list links through the callers' own records, so a registered disk_info must stay alive at
// the same address until it is unregistered.
sys_snode_t *first_disk;  // disk_info nodes; node is the record's first member

disk_info *disk_of(sys_snode_t *node) { return reinterpret_cast<disk_info *>(node); }

// The lock is released on return, so callers run the disk's ops without holding it, and an op may
// call back into this layer without deadlocking. A null name matches nothing.
disk_info *find_disk(const char *name) {
    std::lock_guard<std::mutex> guard(registry_lock);
    for (sys_snode_t *node = first_disk; node != nullptr; node = node->next) {
        if (name != nullptr && std::strcmp(disk_of(node)->name, name) == 0) return disk_of(node);
    }
    return nullptr;
}

}  // namespace

extern "C" {

int disk_access_register(disk_info *disk) {
    if (disk == nullptr || disk->name == nullptr || disk->ops == nullptr) return -RTOS_EINVAL;
    if (find_disk(disk->name) != nullptr) return -RTOS_EALREADY;
    std::lock_guard<std::mutex> guard(registry_lock);
    // New disks go to the front: registering A, then B, leaves the list as B, A.
    disk->node.next = first_disk;
    first_disk = &disk->node;
    return 0;
}

int disk_access_unregister(disk_info *disk) {
    std::lock_guard<std::mutex> guard(registry_lock);
    // `link` points at the pointer that leads to the current node, first_disk or the previous
    // node's next, so removing the head needs no special case. With B, A in the list, removing A
    // stores null in B's next.
    for (sys_snode_t **link = &first_disk; *link != nullptr; link = &(*link)->next) {
        if (*link == &disk->node) {
            *link = disk->node.next;
            return 0;
        }
    }
    // Records are matched by address, so a different record with the same name ends up here too.
    return -RTOS_EINVAL;
}

int disk_access_init(const char *pdrv) {
    disk_info *disk = find_disk(pdrv);
    if (disk == nullptr) return -RTOS_ENODEV;
    // A disk without an init op counts as initialised, just as one without a status op reports OK
    // below.
    return disk->ops->init != nullptr ? disk->ops->init(disk) : 0;
}

int disk_access_status(const char *pdrv) {
    disk_info *disk = find_disk(pdrv);
    if (disk == nullptr) return -RTOS_ENODEV;
    return disk->ops->status != nullptr ? disk->ops->status(disk) : DISK_STATUS_OK;
}

int disk_access_read(const char *pdrv, uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *disk = find_disk(pdrv);
    // A missing op gives the same error as an unknown disk, so callers can't tell the two apart;
    // write and ioctl do likewise.
    if (disk == nullptr || disk->ops->read == nullptr) return -RTOS_ENODEV;
    return disk->ops->read(disk, data_buf, start_sector, num_sector);
}

int disk_access_write(const char *pdrv, const uint8_t *data_buf, uint32_t start_sector, uint32_t num_sector) {
    disk_info *disk = find_disk(pdrv);
    if (disk == nullptr || disk->ops->write == nullptr) return -RTOS_ENODEV;
    return disk->ops->write(disk, data_buf, start_sector, num_sector);
}

int disk_access_ioctl(const char *pdrv, uint8_t cmd, void *buf) {
    disk_info *disk = find_disk(pdrv);
    if (disk == nullptr || disk->ops->ioctl == nullptr) return -RTOS_ENODEV;
    return disk->ops->ioctl(disk, cmd, buf);
}

}  // extern "C"
