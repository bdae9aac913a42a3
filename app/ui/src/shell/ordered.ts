// Hands values on in index order (0, 1, 2, ...): an early one is held until all before it have
// been handed on; a repeated index is dropped.
export class Ordered<T> {
  private next = 0
  private readonly held = new Map<number, T>()

  constructor(private readonly deliver: (value: T) => void) {}

  push(index: number, value: T): void {
    if (!Number.isInteger(index) || index < this.next) return
    if (index > this.next) {
      this.held.set(index, value)
      return
    }
    this.hand(value)
    while (this.held.has(this.next)) {
      const held = this.held.get(this.next) as T
      this.held.delete(this.next)
      this.hand(held)
    }
  }

  // How many values wait for an earlier one.
  get waiting(): number {
    return this.held.size
  }

  private hand(value: T): void {
    this.next++
    try {
      this.deliver(value)
    } catch (error) {
      console.error('[shell] channel handler failed:', error)
    }
  }
}
