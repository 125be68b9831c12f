// Sizes and positions in logical (CSS) or physical (device) pixels.

export class LogicalSize {
  readonly type = 'Logical';
  constructor(
    public width: number,
    public height: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalSize {
    return new PhysicalSize(this.width * scaleFactor, this.height * scaleFactor);
  }
}

export class PhysicalSize {
  readonly type = 'Physical';
  constructor(
    public width: number,
    public height: number,
  ) {}
  toLogical(scaleFactor: number): LogicalSize {
    return new LogicalSize(this.width / scaleFactor, this.height / scaleFactor);
  }
}

export class LogicalPosition {
  readonly type = 'Logical';
  constructor(
    public x: number,
    public y: number,
  ) {}
  toPhysical(scaleFactor: number): PhysicalPosition {
    return new PhysicalPosition(this.x * scaleFactor, this.y * scaleFactor);
  }
}

export class PhysicalPosition {
  readonly type = 'Physical';
  constructor(
    public x: number,
    public y: number,
  ) {}
  toLogical(scaleFactor: number): LogicalPosition {
    return new LogicalPosition(this.x / scaleFactor, this.y / scaleFactor);
  }
}

export type Size = LogicalSize | PhysicalSize;
export type Position = LogicalPosition | PhysicalPosition;
